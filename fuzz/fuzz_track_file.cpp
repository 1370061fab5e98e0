// Fuzzes the track file reader: any bytes as a track file, read through the
// file hooks; whatever it accepts must satisfy the key rules and evaluate.
#include <cstdint>
#include <cstring>
#include <string>

#include "sync/device.h"

static struct {
    const uint8_t* data;
    size_t size;
    size_t at;
} _input;

static void* fuzz_open(const char*, const char*) {
    _input.at = 0;
    return &_input;
}

static size_t fuzz_read(void* destination, size_t size, size_t count, void*) {
    size_t items = count;
    if (size == 0) return 0;
    if (items > (_input.size - _input.at) / size) items = (_input.size - _input.at) / size;
    memcpy(destination, _input.data + _input.at, items * size);
    _input.at += items * size;
    return items;
}

static int fuzz_close(void*) {
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    _input.data = data;
    _input.size = size;
    SyncDevice* d = device_create();
    d->file_hooks = {fuzz_open, fuzz_read, fuzz_close};
    int index = add_track(d, "global:switch");
    SyncTrack* t = d->track_table[index];
    load_track_file(d, t);
    if (t->key_count < 0 || (t->key_count > 0 && !t->keys)) __builtin_trap();
    for (int32_t i = 1; i < t->key_count; i++)
        if (t->keys[i - 1].row >= t->keys[i].row || t->keys[i].type >= KEY_TYPE_COUNT) __builtin_trap();
    if (t->key_count > 0) {
        double first = t->keys[0].row, last = t->keys[t->key_count - 1].row;
        const double rows[] = {first - 1.5, first, (first + last) / 2, last - 0.25, last, last + 7.75};
        for (double row : rows) track_value_at(t, row);
        // Edits keep working on whatever was read.
        TrackKey key = {t->keys[0].row, 1.0f, KEY_TYPE_LINEAR};
        put_key(t, &key);
        remove_key(t, key.row);
    }
    device_destroy(d);
    return 0;
}
