/*
 * Runs test code and programs in forked children whose standard streams are pipes, and turns how
 * they ended into a ProcessResult. process_fork makes the pipes; the child then either calls a
 * function or, through process_spawn, execs a program. The blocking calls go straight on to
 * process_collect, which feeds the input, drains both outputs and reaps the child. A background
 * program keeps its pid and pipe ends in a RunningProgram until finish_program passes them to the
 * same collector, so it must be finished exactly once.
 */
#include "tests/support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/files.h"

// Collects a child's output pipes until both close, feeding its input first.
static ProcessResult process_collect(pid_t pid, int in_fd, int out_fd, int err_fd, const std::string& input) {
    // A child that has already closed its input would otherwise kill the test process with
    // SIGPIPE; with the signal ignored, the write just fails.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t ignored = write(in_fd, input.data(), input.size());
        (void)ignored;
    }
    // Closing the write end is what gives the child end of file after the input.
    close(in_fd);
    ProcessResult result{0, "", ""};
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        // Waiting on both pipes at once keeps a child from blocking on a full error pipe while
        // only its output is being read.
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a closed pipe no longer wakes the loop.
                fds[i].fd = -1;
                open_count--;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, (size_t)n);
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that returns 3 gives 3; one killed by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Makes three pipes and forks; in the child, wires them to fds 0, 1 and 2.
static pid_t process_fork(int& in_fd, int& out_fd, int& err_fd) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) abort();
    // Text still buffered here would be copied into the child and written a second time, into the
    // captured output.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A child that kept in[1] open would hold its own input pipe open and never see end of
        // file.
        close(in[0]); close(in[1]); close(out[0]); close(out[1]); close(err[0]); close(err[1]);
        return 0;
    }
    close(in[0]);
    // The parent must drop its write ends, or its reads would never reach end of file after the
    // child exits.
    close(out[1]);
    close(err[1]);
    in_fd = in[1];
    out_fd = out[0];
    err_fd = err[0];
    return pid;
}

ProcessResult run_in_child(const std::function<void()>& body, const std::string& input) {
    int in_fd, out_fd, err_fd;
    pid_t pid = process_fork(in_fd, out_fd, err_fd);
    if (pid == 0) {
        body();
        fflush(stdout);
        fflush(stderr);
        // Leaves without running the test runner's exit handlers and static destructors. _exit
        // does not flush stdio either, hence the two flushes before it.
        _exit(0);
    }
    return process_collect(pid, in_fd, out_fd, err_fd, input);
}

// Forks and execs argv with env additions in workdir; the parent gets the pipes.
static pid_t process_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& workdir, int& in_fd, int& out_fd, int& err_fd) {
    pid_t pid = process_fork(in_fd, out_fd, err_fd);
    if (pid == 0) {
        // putenv keeps the pointer it is given, so the string needs storage of its own.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails; 127 is also the shell's status for a command not found.
        _exit(127);
    }
    return pid;
}

ProcessResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& env, const std::string& workdir) {
    int in_fd, out_fd, err_fd;
    pid_t pid = process_spawn(argv, env, workdir, in_fd, out_fd, err_fd);
    return process_collect(pid, in_fd, out_fd, err_fd, input);
}

RunningProgram start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             const std::string& workdir) {
    RunningProgram program;
    program.pid = process_spawn(argv, env, workdir, program.in_fd, program.out_fd, program.err_fd);
    return program;
}

bool program_running(const RunningProgram& program) {
    siginfo_t info = {};
    // WNOWAIT leaves an ended child unreaped, so process_collect can still read its status. With
    // WNOHANG, si_pid stays 0 while the child runs.
    if (waitid(P_PID, (id_t)program.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

ProcessResult finish_program(RunningProgram& program, double timeout_seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (program_running(program) && std::chrono::steady_clock::now() < deadline) usleep(20000);
    if (program_running(program)) kill(program.pid, SIGKILL);
    return process_collect(program.pid, program.in_fd, program.out_fd, program.err_fd, "");
}

std::string shell_output(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int code = pclose(pipe);
    if (status) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    return output;
}

std::string read_file(const std::string& path) {
    std::string bytes;
    read_whole_file(path.c_str(), &bytes);
    return bytes;
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), (std::streamsize)bytes.size());
    return (bool)file;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    // readdir gives names in no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string make_temp_dir(const std::string& name) {
    // The pid keeps parallel test processes apart. A second call with the same name in one process
    // empties the directory the first call made.
    std::string dir = std::string(DEMO_BINARY_DIR) + "/test-tmp/" + name + "-" + std::to_string(getpid());
    std::string command = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (system(command.c_str()) != 0) abort();
    return dir;
}
