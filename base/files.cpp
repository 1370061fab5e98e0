// Whole-file reading and the name of the temporary an atomic write goes
// through: the parts the systems share. What differs (opening, reading,
// the write and its rename) is in files_posix.cpp and files_windows.cpp.
#include "base/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/files_system.h"

enum {
    FILES_READ_BLOCK = 65536,
    // The longest name of a file: NAME_MAX on Linux, and NTFS's limit too.
    FILES_NAME_MAX = 255,
};

// Added to a file's name for the temporary it is written under.
#define FILES_TEMP_SUFFIX ".new"

// Reads an open file to its end into a block that grow(size) makes at least
// size bytes long and returns; closes fd. The bytes read, or -1 with errno set.
template <typename Grow>
static long long files_read_to_end(int fd, Grow grow) {
    // Sized once for a file whose size is known, and read straight into place;
    // a file that grows or cannot tell its size is read on in blocks.
    size_t expected = files_size(fd);
    size_t used = 0, room = 0;
    char* block = nullptr;
    for (;;) {
        if (used == room) {
            // One byte past the expected size shows the end without a second allocation.
            room = used == 0 && expected > 0 ? expected + 1 : used + FILES_READ_BLOCK + used / 2;
            block = grow(room);
            if (!block) {
                files_close(fd);
                errno = ENOMEM;
                return -1;
            }
        }
        long long n = files_read(fd, block + used, room - used);
        if (n < 0) {
            int saved = errno;
            files_close(fd);
            errno = saved;
            return -1;
        }
        if (n == 0) break;
        used += (size_t)n;
    }
    files_close(fd);
    return (long long)used;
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

std::string files_temp_path(const std::string& path) {
    size_t slash = path.find_last_of(FILES_SEPARATORS);
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    size_t keep = path.size() - name_start;
    if (keep > FILES_NAME_MAX - strlen(FILES_TEMP_SUFFIX)) keep = FILES_NAME_MAX - strlen(FILES_TEMP_SUFFIX);
    return path.substr(0, name_start + keep) + FILES_TEMP_SUFFIX;
}
