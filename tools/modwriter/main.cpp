// modwriter: turns a song description into an Impulse Tracker module.
//
//   modwriter INPUT.song OUTPUT.it
//
// The module is written to a temporary file beside OUTPUT and renamed over it
// only when complete, so a failed run never leaves a half-written module.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/status.h"
#include "tools/modwriter/song.h"

// Reads the song, synthesises its samples and writes the module.
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: modwriter INPUT.song OUTPUT.it\n");
        return STATUS_USAGE;
    }
    const char* input = argv[1];
    std::string text;
    if (!read_whole_file(input, &text)) {
        fprintf(stderr, "modwriter: cannot read %s: %s\n", input, strerror(errno));
        return STATUS_FAILED;
    }
    Song song;
    try {
        song = song_parse(text);
        synth_samples(song);
    } catch (const SongError& error) {
        fprintf(stderr, "%s:%d: error: %s\n", input, error.line, error.what());
        return STATUS_FAILED;
    }
    std::vector<uint8_t> module = it_write(song);
    if (!write_file_atomically(argv[2], module.data(), module.size())) {
        fprintf(stderr, "modwriter: cannot write %s: %s\n", argv[2], strerror(errno));
        return STATUS_FAILED;
    }
    return 0;
}
