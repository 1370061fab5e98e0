// Whole files in and out: the one reader and the one atomic writer every layer uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Reads the whole of a file into *bytes. False, with errno set, when it cannot
// be opened or read to its end; *bytes then holds nothing useful.
bool read_whole_file(const char* path, std::string* bytes);
// The same into a block from malloc, for a reader that hands the block on
// without copying it: the whole file, *size bytes (the block has room for at
// least one more). Null, with errno set, when it cannot be read.
unsigned char* read_whole_file_block(const char* path, size_t* size);

// Writes a file so that readers only ever see the old contents or the new, and
// a crash at any moment leaves one of them whole. The file written is the one
// path names: a symbolic link is followed to its last target (relative links
// from the link's folder; a link to nothing creates the file it names), so a
// link stays a link. The bytes go to a temporary beside that file (its name
// with ".new" added, cut short where it would pass the file system's limit on a
// name), which first replaces any such temporary an earlier, killed write left;
// they are flushed to the disk and renamed over the file, and the folder is
// flushed after the rename. A replaced file keeps its permission bits, and its
// owner and group where the process may give them; a new file gets 0666 less
// the umask. False, with errno set, when anything fails: before the rename the
// old file is left as it was and the temporary removed; a folder that cannot
// be flushed after it is reported too, with the new file in place.
bool write_file_atomically(const char* path, const void* bytes, size_t size);

// A stream that reads size bytes from memory, for a C library reader that
// needs a FILE; null, with errno set, when it cannot be made. fclose ends it.
// The bytes must stay in place while it is open.
FILE* open_memory_stream(const void* bytes, size_t size);

// What tells one version of a file from another: which file the path names
// (its device, and its number there: the inode, or on Windows the file's
// index on its volume), its size and its last change.
struct FileStamp {
    bool exists;  // false when there is no such file
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t modified_ns;
};
// The file at path as it stands now; exists is false, with errno set, when
// there is no such file (ENOENT) or it cannot be looked at.
FileStamp file_stamp(const char* path);
// Removes a file; false, with errno set, when it cannot.
bool remove_file(const char* path);
