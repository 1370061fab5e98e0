// Preloaded into the demo by the end-to-end tests: kills the demo in the
// middle of writing a track file, at a chosen file of a save.
//
// E2E_KILL_AT_SAVE=N: when the N-th track file of the run (counting every
// save) is about to be made durable, half of what was written to it is cut
// away, as if the process had died while writing, and the process is killed.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define KILL_TEMP_SUFFIX ".track.new"

typedef int (*FsyncFn)(int);

static struct {
    FsyncFn real_fsync;
    long seen;  // track files made durable so far
} shim = {NULL, 0};

// True when the descriptor is open on a track file being written.
static int kill_is_track_file(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    size_t suffix = strlen(KILL_TEMP_SUFFIX);
    return (size_t)n >= suffix && strcmp(path + n - suffix, KILL_TEMP_SUFFIX) == 0;
}

int fsync(int fd) {
    if (!shim.real_fsync) shim.real_fsync = (FsyncFn)dlsym(RTLD_NEXT, "fsync");
    const char* at = getenv("E2E_KILL_AT_SAVE");
    if (at && kill_is_track_file(fd) && ++shim.seen == atol(at)) {
        struct stat st;
        if (fstat(fd, &st) == 0 && ftruncate(fd, st.st_size / 2) != 0) _exit(99);
        kill(getpid(), SIGKILL);
    }
    return shim.real_fsync(fd);
}
