// Whole-file reading and atomic writing on POSIX files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/files_system.h"

enum {
    // Links followed from a path to the file it names, as the kernel's own limit.
    FILES_MAX_LINKS = 40,
};

const char FILES_SEPARATORS[] = "/";

int files_open_read(const char* path) {
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

size_t files_size(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && info.st_size > 0 ? (size_t)info.st_size : 0;
}

long long files_read(int fd, void* bytes, size_t size) {
    for (;;) {
        ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        return (long long)n;
    }
}

void files_close(int fd) { close(fd); }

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

FILE* open_memory_stream(const void* bytes, size_t size) {
    // A stream opened for reading never writes to its buffer.
    return fmemopen(const_cast<void*>(bytes), size, "r");
}

FileStamp file_stamp(const char* path) {
    FileStamp st = {};
    struct stat info;
    if (stat(path, &info) != 0) return st;
    st.exists = true;
    st.device = (uint64_t)info.st_dev;
    st.inode = (uint64_t)info.st_ino;
    st.size = (int64_t)info.st_size;
    st.modified_ns = (int64_t)info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    return st;
}

bool remove_file(const char* path) { return unlink(path) == 0; }
