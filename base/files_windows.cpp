// Whole-file reading and atomic writing on Windows. Files are opened in
// binary mode (text mode would write CR LF and stop reading at 0x1A), paths
// are UTF-8 and handed to the wide-character calls, and the rename over an
// existing file is MoveFileExW's, since the C library's rename refuses one.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/files_system.h"

const char FILES_SEPARATORS[] = "/\\";

// A UTF-8 path in Windows' wide characters; empty, with errno set, when it is not UTF-8.
static std::wstring files_wide(const char* path) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) {
        errno = EINVAL;
        return std::wstring();
    }
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &wide[0], n);
    wide.resize((size_t)n - 1);
    return wide;
}

// The errno for a Windows error of a file call.
static int files_errno(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

// The most bytes one _read or _write takes: they count in unsigned int.
static unsigned files_chunk(size_t size) {
    return size > (size_t)INT_MAX ? (unsigned)INT_MAX : (unsigned)size;
}

int files_open_read(const char* path) {
    std::wstring wide = files_wide(path);
    if (wide.empty()) return -1;
    return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

size_t files_size(int fd) {
    struct _stat64 info;
    return _fstat64(fd, &info) == 0 && info.st_size > 0 ? (size_t)info.st_size : 0;
}

long long files_read(int fd, void* bytes, size_t size) {
    return _read(fd, bytes, files_chunk(size));
}

void files_close(int fd) { _close(fd); }

// Writes all of a buffer to a descriptor; false (errno set) when any of it is lost.
static bool files_write_all(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        int n = _write(fd, bytes, files_chunk(size));
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        size -= (size_t)n;
    }
    return true;
}

bool write_file_atomically(const char* path, const void* bytes, size_t size) {
    // The path is written as it is named: links on Windows need privileges to
    // make and are not followed here.
    std::wstring target = files_wide(path);
    std::wstring temp = files_wide(files_temp_path(path).c_str());
    if (target.empty() || temp.empty()) return false;
    // What an earlier write left when it was killed goes first, so that a
    // temporary of this name is always one this write made.
    if (!DeleteFileW(temp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        errno = files_errno(GetLastError());
        return false;
    }
    int fd = _wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return false;
    bool ok = files_write_all(fd, (const char*)bytes, size) && _commit(fd) == 0;
    int saved = errno;
    if (_close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        saved = files_errno(GetLastError());
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        errno = saved;
    }
    return ok;
}

FILE* open_memory_stream(const void* bytes, size_t size) {
    // Windows' C library has no stream over memory: the bytes go to a
    // temporary file of the user's, deleted when the stream closes, opened in
    // binary mode so that offsets in it are offsets in the bytes.
    wchar_t folder[MAX_PATH + 1], path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"mem", 0, path) == 0) {
        errno = files_errno(GetLastError());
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

FileStamp file_stamp(const char* path) {
    FileStamp st = {};
    std::wstring wide = files_wide(path);
    if (wide.empty()) return st;
    // Opened for no access at all, so that a file another program holds open
    // (the demo reading it, say) still tells what it is.
    HANDLE h = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = files_errno(GetLastError());
        return st;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        errno = files_errno(GetLastError());
    } else {
        st.exists = true;
        st.device = info.dwVolumeSerialNumber;
        st.inode = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
        st.size = (int64_t)(((uint64_t)info.nFileSizeHigh << 32) | info.nFileSizeLow);
        // In 100 ns steps since 1601; only differences matter here.
        uint64_t written = ((uint64_t)info.ftLastWriteTime.dwHighDateTime << 32) | info.ftLastWriteTime.dwLowDateTime;
        st.modified_ns = (int64_t)written * 100;
    }
    CloseHandle(h);
    return st;
}

bool remove_file(const char* path) {
    std::wstring wide = files_wide(path);
    if (wide.empty()) return false;
    if (DeleteFileW(wide.c_str())) return true;
    errno = files_errno(GetLastError());
    return false;
}
