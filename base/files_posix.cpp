// The parts of whole-file handling that differ between systems: POSIX.
#include "base/files.h"

#include <cstdio>

FILE* open_memory_stream(const void* bytes, size_t size) {
    // A stream opened for reading never writes to its buffer.
    return fmemopen(const_cast<void*>(bytes), size, "r");
}
