// Whole-file reading and atomic writing on POSIX files.
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum {
    FILES_READ_BLOCK = 65536,
    // Links followed from a path to the file it names, as the kernel's own limit.
    FILES_MAX_LINKS = 40,
};

// Added to a file's name for the temporary it is written under.
#define FILES_TEMP_SUFFIX ".new"

// Reads an open file to its end into a block that grow(size) makes at least
// size bytes long and returns; closes fd. The bytes read, or -1 with errno set.
template <typename Grow>
static long long files_read_to_end(int fd, Grow grow) {
    // Sized once for a file whose size is known, and read straight into place;
    // a file that grows or cannot tell its size is read on in blocks.
    struct stat info;
    size_t expected = fstat(fd, &info) == 0 && info.st_size > 0 ? (size_t)info.st_size : 0;
    size_t used = 0, room = 0;
    char* block = nullptr;
    for (;;) {
        if (used == room) {
            // One byte past the expected size shows the end without a second allocation.
            room = used == 0 && expected > 0 ? expected + 1 : used + FILES_READ_BLOCK + used / 2;
            block = grow(room);
            if (!block) {
                close(fd);
                errno = ENOMEM;
                return -1;
            }
        }
        ssize_t n = read(fd, block + used, room - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        if (n == 0) break;
        used += (size_t)n;
    }
    close(fd);
    return (long long)used;
}

// Opens a file for reading, through interruptions; -1 with errno set.
static int files_open_read(const char* path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool read_whole_file(const char* path, std::string* bytes) {
    bytes->clear();
    int fd = files_open_read(path);
    if (fd < 0) return false;
    long long used = files_read_to_end(fd, [bytes](size_t room) {
        bytes->resize(room);
        return &(*bytes)[0];
    });
    bytes->resize(used < 0 ? 0 : (size_t)used);
    return used >= 0;
}

unsigned char* read_whole_file_block(const char* path, size_t* size) {
    int fd = files_open_read(path);
    if (fd < 0) return nullptr;
    char* block = nullptr;
    long long used = files_read_to_end(fd, [&block](size_t room) {
        char* grown = (char*)realloc(block, room);
        if (grown) block = grown;
        return grown;
    });
    if (used < 0) {
        int saved = errno;
        free(block);
        errno = saved;
        return nullptr;
    }
    *size = (size_t)used;
    return (unsigned char*)block;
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

// The temporary name a file is written under before it replaces path: its
// name with ".new" added, cut short where that would pass the file system's
// limit on a name, in the same folder so that the rename stays atomic.
static std::string files_temp_path(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t keep = path.size() - name_start;
    if (keep > NAME_MAX - strlen(FILES_TEMP_SUFFIX)) keep = NAME_MAX - strlen(FILES_TEMP_SUFFIX);
    return path.substr(0, name_start + keep) + FILES_TEMP_SUFFIX;
}

// The folder part of a path, "." when it has none.
static std::string files_folder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names, following symbolic links to the last one's target
// (which need not exist yet); false with errno set (ELOOP for a circle of links).
static bool files_final_target(const char* path, std::string* target) {
    *target = path;
    for (int hops = 0; hops <= FILES_MAX_LINKS; hops++) {
        struct stat info;
        if (lstat(target->c_str(), &info) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        std::string link(info.st_size > 0 ? (size_t)info.st_size + 1 : (size_t)PATH_MAX, '\0');
        ssize_t n = readlink(target->c_str(), &link[0], link.size());
        if (n < 0) return false;
        link.resize((size_t)n);
        // A relative link is read from the folder the link stands in.
        *target = link[0] == '/' ? link : files_folder(*target) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// Flushes a folder's list of names, so that a rename in it outlives a crash.
static bool files_sync_folder(const std::string& folder) {
    int fd;
    do {
        fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

bool write_file_atomically(const char* path, const void* bytes, size_t size) {
    std::string target;
    if (!files_final_target(path, &target)) return false;
    struct stat old;
    bool replacing = stat(target.c_str(), &old) == 0;
    std::string temp = files_temp_path(target);
    // What an earlier write left when it was killed goes first, so that a
    // temporary of this name is always one this write made.
    if (unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
    int fd;
    do {
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    bool ok = true;
    if (replacing && S_ISREG(old.st_mode)) {
        // The owner may not be ours to give (it needs privileges); the mode
        // always is, and goes after the owner, which would clear set-id bits.
        if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) ok = false;
        ok = ok && fchmod(fd, old.st_mode & 07777) == 0;
    }
    ok = ok && files_write_all(fd, (const char*)bytes, size) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        errno = saved;
        return false;
    }
    return files_sync_folder(files_folder(target));
}
