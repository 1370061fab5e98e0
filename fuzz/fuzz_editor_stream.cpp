// Fuzzes the editor's byte stream into device_update: the bytes arrive on a
// socket pair whose far end then closes, as from an editor that sent them and
// went away. Every track must keep the key rules throughout.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sync/device.h"

// More than this would not fit the socket's buffer in one write.
#define FUZZ_MAX_INPUT 65536

static void fuzz_set_paused(void*, int) {}
static void fuzz_seek_row(void*, int32_t) {}
static int fuzz_is_running(void* context) {
    return *(int*)context;
}

static const char* const FUZZ_TRACK_NAMES[] = {"global:switch", "blobs:rot.x", "trithing:scale.inner"};
static std::string fuzz_scratch_dir;

// Removes the scratch directory and what the save command left in it.
static void fuzz_remove_scratch(void) {
    std::string base = fuzz_scratch_dir + "/sync";
    for (const char* name : FUZZ_TRACK_NAMES) {
        std::string path = track_file_path(base.c_str(), name);
        remove(path.c_str());
        remove((path + ".new").c_str());
    }
    rmdir(fuzz_scratch_dir.c_str());
}

// Where the save command writes: a scratch directory on a memory file system when there is one.
static const char* fuzz_scratch_base(void) {
    static std::string base;
    if (base.empty()) {
        char dir[] = "/dev/shm/fuzz-editor-XXXXXX";
        char fallback[] = "/tmp/fuzz-editor-XXXXXX";
        const char* made = mkdtemp(dir);
        if (!made) made = mkdtemp(fallback);
        if (!made) abort();
        fuzz_scratch_dir = made;
        atexit(fuzz_remove_scratch);
        base = fuzz_scratch_dir + "/sync";
    }
    return base.c_str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > FUZZ_MAX_INPUT) return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
    if (size > 0 && write(pair[1], data, size) != (ssize_t)size) abort();
    close(pair[1]);

    SyncDevice* d = device_create();
    free(d->base_name);
    d->base_name = strdup(fuzz_scratch_base());
    for (const char* name : FUZZ_TRACK_NAMES) add_track(d, name);
    d->editor_socket = pair[0];
    int running = size > 0 ? data[0] & 1 : 0;
    PlayerHooks hooks = {fuzz_set_paused, fuzz_seek_row, fuzz_is_running};
    // The far end is closed, so the drain always ends with the link dropped.
    if (device_update(d, 7, &hooks, &running) != -1 || d->editor_socket != INVALID_SOCKET) __builtin_trap();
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
