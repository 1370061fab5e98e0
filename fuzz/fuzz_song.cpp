// Feeds arbitrary text to the module writer's song reader: it must either
// accept it or throw its own error, never crash or run away.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/modwriter/song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    try {
        Song song = song_parse(text);
        (void)song;
    } catch (const SongError&) {
    }
    return 0;
}
