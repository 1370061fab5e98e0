// The demo's start-up and first frame, phase by phase: the calls main() makes,
// in its order, with the monotonic clock read after each. Run by startup_bench
// in the demo's working directory; prints one line per phase, "NAME SECONDS",
// "start" first (when main began), then ends as the demo does.
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <ctime>

#include "main/director.h"
#include "main/reload.h"
#include "main/shell.h"
#include "main/sync_step.h"
#include "music/music.h"
#include "scenes/blobs.h"

// Seconds on the clock the parent reads too.
static double probe_now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void probe_mark(const char* phase) { printf("%s %.6f\n", phase, probe_now()); }

int main(void) {
    probe_mark("start");
    shell_open_window(false);
    probe_mark("window");
    music_init(SHELL_AUDIO_FREQUENCY);
    probe_mark("audio");
    sync_device = start_sync();
    probe_mark("sync");
    start_music();
    probe_mark("module");
    blobs_build();
    probe_mark("blobs");
    director_start_overlay();
    probe_mark("scroller");
    reload_start();
    probe_mark("watch");
    director_draw_frame();
    glfwSwapBuffers(window);
    probe_mark("first_frame");
    reload_stop();
    director_stop();
    device_destroy(sync_device);
    shutdown_platform();
    return 0;
}
