// Fuzzes the track file parser: whatever it accepts must satisfy the key
// rules, evaluate, take edits, and format back to the bytes it came from.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sync/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TrackKey* keys = nullptr;
    int32_t count = -1;
    char why[96];
    if (parse_track_file(data, size, &keys, &count, why, sizeof why) != 0) {
        if (keys || count != 0 || !why[0]) __builtin_trap();
        return 0;
    }
    if (count < 0 || (count > 0 && !keys)) __builtin_trap();
    SyncTrack track = {nullptr, keys, count};
    for (int32_t i = 1; i < count; i++)
        if (keys[i - 1].row >= keys[i].row || keys[i].type >= KEY_TYPE_COUNT) __builtin_trap();
    if (size > 0) {
        // An accepted file is its keys and nothing else but what follows them.
        size_t used = track_file_size(&track);
        unsigned char* bytes = (unsigned char*)malloc(used);
        format_track_file(&track, bytes);
        if (used > size || memcmp(bytes, data, used) != 0) __builtin_trap();
        free(bytes);
    }
    if (count > 0) {
        double first = keys[0].row, last = keys[count - 1].row;
        const double rows[] = {first - 1.5, first, (first + last) / 2, last - 0.25, last, last + 7.75};
        for (double row : rows) track_value_at(&track, row);
        // Edits keep working on whatever was read.
        TrackKey key = {keys[0].row, 1.0f, KEY_TYPE_LINEAR};
        put_key(&track, &key);
        remove_key(&track, key.row);
    }
    free(track.keys);
    return 0;
}
