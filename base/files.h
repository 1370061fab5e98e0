// Whole files in and out: the one reader and the one atomic writer every layer uses.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads the whole of a file into *bytes. False, with errno set, when it cannot
// be opened or read to its end; *bytes then holds nothing useful.
bool read_whole_file(const char* path, std::string* bytes);
// The same into a block from malloc, for a reader that hands the block on
// without copying it: the whole file, *size bytes (the block has room for at
// least one more). Null, with errno set, when it cannot be read.
unsigned char* read_whole_file_block(const char* path, size_t* size);

// Writes a file so that readers only ever see the old contents or the new: the
// bytes go to PATH.new in the same folder (its name cut short where it would
// pass the file system's limit on a name, so the longest names are written
// too), are flushed to the disk and then renamed over path. False, with errno
// set, when anything fails; the old file is then left as it was and the
// temporary removed.
bool write_file_atomically(const char* path, const void* bytes, size_t size);

// A stream that reads size bytes from memory, for a C library reader that
// needs a FILE; null, with errno set, when it cannot be made. fclose ends it.
// The bytes must stay in place while it is open.
FILE* open_memory_stream(const void* bytes, size_t size);
