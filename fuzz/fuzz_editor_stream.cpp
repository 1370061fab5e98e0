// Fuzzes the editor's command stream as the device applies it: any bytes, as
// from an editor that sent them and went away. Every track must keep the key
// rules throughout.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "sync/device.h"

// The save command's writes go nowhere: this stands in for the file system's
// atomic write, so that a run makes no system calls and leaves no files, and
// the save path is still taken whole up to the write.
bool write_file_atomically(const char*, const void*, size_t) {
    return true;
}

static void fuzz_set_paused(void*, int) {}
static void fuzz_seek_row(void*, int32_t) {}
static int fuzz_is_running(void*) { return 1; }

static const char* const FUZZ_TRACK_NAMES[] = {"global:switch", "blobs:rot.x", "trithing:scale.inner"};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SyncDevice* d = device_create();
    if (!d) abort();
    for (const char* name : FUZZ_TRACK_NAMES) add_track(d, name);
    PlayerHooks hooks = {fuzz_set_paused, fuzz_seek_row, fuzz_is_running};
    long used = editor_apply_bytes(d, data, size, &hooks, nullptr);
    if (used > (long)size) __builtin_trap();
    for (size_t i = 0; i < d->num_tracks; i++) {
        const SyncTrack* t = d->track_table[i];
        if (t->key_count < 0 || (t->key_count > 0 && !t->keys)) __builtin_trap();
        for (int32_t k = 0; k < t->key_count; k++) {
            if (t->keys[k].type >= KEY_TYPE_COUNT) __builtin_trap();
            if (k > 0 && t->keys[k - 1].row >= t->keys[k].row) __builtin_trap();
        }
        if (t->key_count > 0) track_value_at(t, t->keys[0].row + 0.5);
    }
    device_destroy(d);
    return 0;
}
