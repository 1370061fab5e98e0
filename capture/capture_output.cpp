/*
 * Feeds raw bytes to a child process through a pipe, writes a float stereo WAV file and reads
 * pixels back from OpenGL. An encoder is started, written to any number of times, then ended by
 * finish or abort; both close the pipe and reap the child through one shared wait, which resets
 * the pid. The WAV side counts frames as they are written, so that close can rewrite the header
 * with the total.
 */
#include "capture/capture_output.h"

#include <glad/gl.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "capture/capture.h"

extern char** environ;

bool capture_find_program(const char* name) {
    const char* path = getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    // The bound is inclusive so that an empty last entry is tried too: for "/bin:" (size 5) the
    // second pass starts at 5 and looks in the current directory.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry means the current directory.
        std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool capture_encoder_start(const std::vector<std::string>& args, CaptureEncoder* encoder, std::string* error) {
    // Set before anything can fail, so finish or abort after a failed start finds nothing to close
    // or wait for.
    encoder->pid = 0;
    encoder->fd = -1;
    encoder->cpu_seconds = 0.0;
    int fds[2];
    // Close-on-exec: the encoder must not hold its own input's write end open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + strerror(errno);
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard input does not inherit close-on-exec, so it survives into the
    // encoder while both original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept this read end, writes after the encoder's death would fill the pipe and
    // block instead of failing.
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        *error = "cannot run " + args[0] + ": " + strerror(rc);
        return false;
    }
    encoder->pid = pid;
    encoder->fd = fds[1];
    return true;
}

bool capture_encoder_write(CaptureEncoder* encoder, const void* bytes, size_t size) {
    const char* p = (const char*)bytes;
    // A pipe may take only part of the bytes, so the loop advances by what was accepted.
    while (size > 0 && encoder->fd >= 0) {
        ssize_t n = write(encoder->fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
    }
    return size == 0;
}

// Waits for the encoder to end; its exit status as waitpid gives it.
static int capture_encoder_wait(CaptureEncoder* encoder) {
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    while (wait4(encoder->pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    encoder->cpu_seconds = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 +
                           (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
    encoder->pid = 0;
    return status;
}

bool capture_encoder_finish(CaptureEncoder* encoder, std::string* error) {
    // Closing comes before the wait: the encoder sees end of input only then, and waiting first
    // could hang both processes.
    if (encoder->fd >= 0) close(encoder->fd);
    encoder->fd = -1;
    if (encoder->pid == 0) return false;
    int status = capture_encoder_wait(encoder);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFSIGNALED(status))
        *error = "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    else
        *error = "ffmpeg failed with exit status " + std::to_string(WEXITSTATUS(status));
    return false;
}

void capture_encoder_abort(CaptureEncoder* encoder) {
    if (encoder->fd >= 0) close(encoder->fd);
    encoder->fd = -1;
    // A pid of 0 must not reach kill, which would signal the caller's whole process group.
    if (encoder->pid == 0) return;
    kill(encoder->pid, SIGKILL);
    capture_encoder_wait(encoder);
}

bool capture_wav_open(const std::string& path, int rate, CaptureWav* wav) {
    uint8_t header[CAPTURE_WAV_HEADER_SIZE];
    wav->file = nullptr;
    wav->frames = 0;
    wav->rate = rate;
    // A header for 0 frames holds the space until capture_wav_close overwrites it.
    if (!capture_wav_header(0, rate, header)) {
        errno = EINVAL;
        return false;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    if (fwrite(header, 1, sizeof header, f) != sizeof header) {
        // fclose may change errno, which the caller reads for the reason.
        int saved = errno;
        fclose(f);
        errno = saved;
        return false;
    }
    wav->file = f;
    return true;
}

bool capture_wav_write(CaptureWav* wav, const float* samples, size_t frames) {
    if (!wav->file) return false;
    if (fwrite(samples, 2 * sizeof(float), frames, wav->file) != frames) return false;
    wav->frames += (int64_t)frames;
    return true;
}

bool capture_wav_close(CaptureWav* wav) {
    if (!wav->file) return false;
    uint8_t header[CAPTURE_WAV_HEADER_SIZE];
    bool ok = capture_wav_header(wav->frames, wav->rate, header) && fseek(wav->file, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, sizeof header, wav->file) == sizeof header;
    // fclose stands first so that it runs even after a failure; it also flushes, so its own result
    // counts.
    ok = fclose(wav->file) == 0 && ok;
    wav->file = nullptr;
    return ok;
}

void capture_read_frame(uint8_t* rgb, int width, int height) {
    // The default alignment of 4 would pad rows: at width 1366 a row is 4098 bytes and would take
    // 4100, overrunning a buffer of width * height * 3.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}
