// modwriter: turns a song description into an Impulse Tracker module.
//
//   modwriter INPUT.song OUTPUT.it
//
// The module is written to a temporary file beside OUTPUT and renamed over it
// only when complete, so a failed run never leaves a half-written module.
#include "tools/modwriter/song.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Reads a whole file into text; false when it cannot be read.
static bool modwriter_read(const char* path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    return !file.bad();
}

// Writes bytes to path through a temporary file renamed into place.
static bool modwriter_write(const char* path, const std::vector<uint8_t>& bytes) {
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        fprintf(stderr, "modwriter: cannot create a file beside %s: %s\n", path, strerror(errno));
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += (size_t)n;
    }
    // The module is world-readable like any build output, not private like a mkstemp file.
    ok = ok && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path) == 0;
    if (!ok) {
        fprintf(stderr, "modwriter: cannot write %s: %s\n", path, strerror(errno));
        unlink(temp.c_str());
    }
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: modwriter INPUT.song OUTPUT.it\n");
        return 2;
    }
    const char* input = argv[1];
    std::string text;
    if (!modwriter_read(input, text)) {
        fprintf(stderr, "modwriter: cannot read %s: %s\n", input, strerror(errno));
        return 1;
    }
    Song song;
    try {
        song = song_parse(text);
        synth_samples(song);
    } catch (const SongError& error) {
        fprintf(stderr, "%s:%d: error: %s\n", input, error.line, error.what());
        return 1;
    }
    return modwriter_write(argv[2], it_write(song)) ? 0 : 1;
}
