// Whole-file reading and atomic writing on POSIX files.
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

enum {
    FILES_READ_BLOCK = 65536,
    FILES_TEMP_ATTEMPTS = 100,
};

// Bumped for every temporary name, so two writers of one process never meet.
static std::atomic<unsigned> files_temp_counter{0};

bool read_whole_file(const char* path, std::string* bytes) {
    bytes->clear();
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // A file of known size is read straight into a string of that size:
    // growing the string block by block copies it over and over, and touching
    // the pages of every new copy cost more than the reading (a 4 MB texture:
    // 40 ms against 4). Whatever the size did not tell (a file that grew, or one
    // that has no size, such as a pipe) is appended in blocks after it.
    struct stat info;
    size_t expected = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 ? (size_t)info.st_size : 0;
    bytes->resize(expected);
    size_t done = 0;
    char block[FILES_READ_BLOCK];
    for (;;) {
        bool sized = done < expected;
        ssize_t n = sized ? read(fd, &(*bytes)[done], expected - done) : read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            close(fd);
            errno = saved;
            return false;
        }
        if (n == 0) break;
        if (!sized) bytes->append(block, (size_t)n);
        done += (size_t)n;
    }
    bytes->resize(done);
    close(fd);
    return true;
}

// Writes all of a buffer to a descriptor; false (errno set) when any of it is lost.
static bool files_write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return true;
}

// Opens a new temporary file beside path, naming it in *temp; -1 (errno set) on failure.
static int files_open_temp(const std::string& path, std::string* temp) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (int attempt = 0; attempt < FILES_TEMP_ATTEMPTS; attempt++) {
        char name[48];
        snprintf(name, sizeof name, ".tmp-%d-%u", (int)getpid(), files_temp_counter.fetch_add(1));
        *temp = folder + name;
        // O_EXCL: a file of that name left by someone else is never written through.
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool write_file_atomically(const char* path, const void* bytes, size_t size) {
    std::string temp;
    int fd = files_open_temp(path, &temp);
    if (fd < 0) return false;
    bool ok = files_write_all(fd, (const char*)bytes, size) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp.c_str(), path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}
