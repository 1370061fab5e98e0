// The parts of whole-file handling that differ between systems: Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "base/files.h"

#include <cerrno>
#include <cstdio>

FILE* open_memory_stream(const void* bytes, size_t size) {
    // Windows' C library has no stream over memory: the bytes go to a
    // temporary file of the user's, deleted when the stream closes, opened in
    // binary mode so that offsets in it are offsets in the bytes.
    wchar_t folder[MAX_PATH + 1], path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"mem", 0, path) == 0) {
        errno = EIO;
        return nullptr;
    }
    int fd = _wopen(path, _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED | _O_NOINHERIT);
    if (fd < 0) {
        DeleteFileW(path);
        return nullptr;
    }
    FILE* stream = _fdopen(fd, "w+b");
    if (!stream) {
        _close(fd);
        return nullptr;
    }
    if (fwrite(bytes, 1, size, stream) != size || fflush(stream) != 0 || fseek(stream, 0, SEEK_SET) != 0) {
        fclose(stream);
        errno = EIO;
        return nullptr;
    }
    return stream;
}
