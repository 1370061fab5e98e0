// What whole-file reading and atomic writing need of the system, one file
// for each (files_posix.cpp, files_windows.cpp); only base/files*.cpp include this.
#pragma once

#include <cstddef>
#include <string>

// The characters that end a folder's part of a path.
extern const char FILES_SEPARATORS[];

// Opens a file for reading its bytes as they are; -1 with errno set.
int files_open_read(const char* path);
// The size of an open file, 0 when it cannot tell.
size_t files_size(int fd);
// Reads up to size bytes: the number read, 0 at the end, -1 with errno set.
long long files_read(int fd, void* bytes, size_t size);
// Closes a file opened by files_open_read.
void files_close(int fd);

// The temporary name a file is written under before it replaces path: its
// name with ".new" added, cut short where that would pass the file system's
// limit on a name, in the same folder so that the rename stays atomic.
std::string files_temp_path(const std::string& path);
