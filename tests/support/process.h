// Child processes for tests: exit statuses, the two output streams, fed input.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ProcessResult {
    int status;        // exit status 0-255, or 128 + signal when killed by one
    std::string out;   // everything written to standard output
    std::string err;   // everything written to standard error
};

// Runs body in a forked child with the given standard input; the child exits 0
// when body returns. Use only where the parent holds no GL context.
ProcessResult run_in_child(const std::function<void()>& body, const std::string& input = "");
// Runs a program (argv[0] is a path) with the given standard input and environment additions.
ProcessResult run_program(const std::vector<std::string>& argv, const std::string& input = "",
                          const std::vector<std::string>& env = {}, const std::string& workdir = "");
// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Writes a whole file; true on success.
bool write_file(const std::string& path, const std::string& bytes);
// The names in a directory, sorted, without "." and ".." (none when it cannot be read).
std::vector<std::string> list_dir(const std::string& path);
// A fresh empty directory under the build tree, unique to this process and name.
std::string make_temp_dir(const std::string& name);

// A program started in the background, its output collected when it is finished.
struct RunningProgram {
    int pid;
    int in_fd, out_fd, err_fd;
};

// Starts a program like run_program, without waiting for it.
RunningProgram start_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                             const std::string& workdir = "");
// Waits up to timeout_seconds for it to end (then kills it) and collects its output.
ProcessResult finish_program(RunningProgram& program, double timeout_seconds);
// True while the program has not ended.
bool program_running(const RunningProgram& program);
// Runs a shell command line and returns its standard output (exit status in *status if given).
std::string shell_output(const std::string& command, int* status = nullptr);
