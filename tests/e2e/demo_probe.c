// Preloaded into the demo by the end-to-end tests, so that they can look at
// still frames at known rows and count frames. It changes nothing else.
//
// E2E_PROBE_CONTROL names a file the test writes, with any of these words:
//   hold ROW   the music plays on until it reaches sync row ROW, then stays
//              there (several hold words: it stays at whichever comes first)
//   jump ROW   the music moves to sync row ROW at once (once per ROW) and stays there
//   stop N     the process stops itself (SIGSTOP) right after presenting frame N
// While held, the decoder hands out silence without moving, so the demo's row
// settles on the last fraction of that row (ROW + 255/512) in either mode.
//
// E2E_PROBE_STATUS names a file the probe rewrites after every frame:
//   frames F settled ROW S
// F frames presented so far; the hold at ROW had settled when S frames were
// presented (ROW and S are -1 while the music is not settled on a held row).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <libopenmpt/libopenmpt.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A sync row spans two tracker rows; every pattern of the module has 64.
#define PROBE_TRACKER_ROWS_PER_SYNC_ROW 2
#define PROBE_ROWS_PER_PATTERN 64
// Held silence after which the reported row has surely reached its last fraction:
// far longer than one row of the module lasts.
#define PROBE_SETTLE_SECONDS 1

typedef size_t (*ReadFn)(openmpt_module*, int32_t, size_t, float*);
typedef void (*SwapFn)(void*);
typedef void* (*GetDisplayFn)(void);
typedef int (*XSyncFn)(void*, int);

#define PROBE_MAX_HOLDS 8

struct ProbeControl {
    long holds[PROBE_MAX_HOLDS];
    int hold_count;
    long jump, stop;  // -1 when absent
};

static struct {
    ReadFn real_read;
    SwapFn real_swap;
    long last_jump;               // the last row jumped to, so each jump happens once
    long held_row, held_samples;  // the audio thread's hold, in sync rows and samples
    atomic_long frames;
    atomic_long settled_row, settled_frame;
} probe = {NULL, NULL, -1, -1, 0, 0, -1, -1};

// Reads the control file; every field is -1 when the file is missing or lacks it.
static struct ProbeControl probe_control(void) {
    struct ProbeControl c = {{0}, 0, -1, -1};
    const char* path = getenv("E2E_PROBE_CONTROL");
    FILE* f = path ? fopen(path, "r") : NULL;
    if (!f) return c;
    char word[16];
    long value;
    while (fscanf(f, "%15s %ld", word, &value) == 2) {
        if (strcmp(word, "hold") == 0 && c.hold_count < PROBE_MAX_HOLDS) c.holds[c.hold_count++] = value;
        if (strcmp(word, "jump") == 0) c.jump = value;
        if (strcmp(word, "stop") == 0) c.stop = value;
    }
    fclose(f);
    return c;
}

// Writes the status file whole, so a reader never sees half of it.
static void probe_write_status(void) {
    const char* path = getenv("E2E_PROBE_STATUS");
    if (!path) return;
    char temp[4096];
    snprintf(temp, sizeof temp, "%s.tmp", path);
    FILE* f = fopen(temp, "w");
    if (!f) return;
    fprintf(f, "frames %ld settled %ld %ld\n", atomic_load(&probe.frames), atomic_load(&probe.settled_row),
            atomic_load(&probe.settled_frame));
    fclose(f);
    rename(temp, path);
}

size_t openmpt_module_read_interleaved_float_stereo(openmpt_module* mod, int32_t samplerate, size_t count,
                                                    float* interleaved_stereo) {
    if (!probe.real_read) probe.real_read = (ReadFn)dlsym(RTLD_NEXT, "openmpt_module_read_interleaved_float_stereo");
    struct ProbeControl c = probe_control();
    if (c.jump >= 0 && c.jump != probe.last_jump) {
        long at = c.jump * PROBE_TRACKER_ROWS_PER_SYNC_ROW;
        openmpt_module_set_position_order_row(mod, (int32_t)(at / PROBE_ROWS_PER_PATTERN),
                                              (int32_t)(at % PROBE_ROWS_PER_PATTERN));
        probe.last_jump = c.jump;
    }
    long now = (long)openmpt_module_get_current_order(mod) * PROBE_ROWS_PER_PATTERN +
               openmpt_module_get_current_row(mod);
    long target = -1;
    if (c.jump >= 0 && now == c.jump * PROBE_TRACKER_ROWS_PER_SYNC_ROW) target = c.jump;
    for (int i = 0; i < c.hold_count; i++)
        if (now == c.holds[i] * PROBE_TRACKER_ROWS_PER_SYNC_ROW) target = c.holds[i];
    if (target >= 0) {
        if (probe.held_row != target) {
            probe.held_row = target;
            probe.held_samples = 0;
            atomic_store(&probe.settled_row, -1);
        }
        probe.held_samples += (long)count;
        if (probe.held_samples >= (long)samplerate * PROBE_SETTLE_SECONDS && atomic_load(&probe.settled_row) != target) {
            atomic_store(&probe.settled_frame, atomic_load(&probe.frames));
            atomic_store(&probe.settled_row, target);
        }
        memset(interleaved_stereo, 0, count * 2 * sizeof(float));
        return count;
    }
    probe.held_row = -1;
    atomic_store(&probe.settled_row, -1);
    atomic_store(&probe.settled_frame, -1);
    return probe.real_read(mod, samplerate, count, interleaved_stereo);
}

void glfwSwapBuffers(void* window) {
    if (!probe.real_swap) probe.real_swap = (SwapFn)dlsym(RTLD_NEXT, "glfwSwapBuffers");
    probe.real_swap(window);
    // The frame is on the server once the swap's requests are through, before
    // anyone is told it was presented.
    GetDisplayFn get_display = (GetDisplayFn)dlsym(RTLD_DEFAULT, "glfwGetX11Display");
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    XSyncFn x_sync = x11 ? (XSyncFn)dlsym(x11, "XSync") : NULL;
    if (get_display && x_sync && get_display()) x_sync(get_display(), 0);
    if (x11) dlclose(x11);
    long frame = atomic_fetch_add(&probe.frames, 1) + 1;
    probe_write_status();
    if (probe_control().stop == frame) raise(SIGSTOP);
}
