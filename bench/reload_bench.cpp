// What the live reload costs. Every frame the watch is read once: with
// nothing changed that must cost about one system call, so it is set against
// a read that finds nothing and against the cheapest step every frame takes
// (polling the window's events). A reload builds a scene beside the one on
// screen and frees the old one: that must cost no more than the scene's
// build at a switch, which frees the old one first. Needs an X display and
// runs in the demo's working directory.
#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <unistd.h>

#include "main/reload.h"
#include "main/sync_step.h"
#include "scenes/blobs.h"
#include "scenes/trithing.h"
#include "sync/device.h"
#include "tests/support/gl_context.h"

// A GL context, a file-mode device and the working directory, made once.
static bool reload_bench_ready(benchmark::State& state) {
    static bool ready = false, tried = false;
    if (!tried) {
        tried = true;
        ready = chdir(DEMO_RUN_DIR) == 0 && test_gl_context() != nullptr;
        if (ready) {
            client_mode = false;
            sync_device = device_create();
        }
    }
    if (!ready) state.SkipWithError("no X display or working directory");
    return ready;
}

// The watch of the show's folders (the working directory's too, as in file mode), read with nothing changed.
static void BM_ReloadPollIdle(benchmark::State& state) {
    if (!reload_bench_ready(state)) return;
    reload_start();
    for (auto _ : state) reload_poll();
    reload_stop();
}
BENCHMARK(BM_ReloadPollIdle);

// One system call that finds nothing: a read of an empty pipe that does not wait.
static void BM_EmptyRead(benchmark::State& state) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    char byte;
    for (auto _ : state) benchmark::DoNotOptimize(read(fds[0], &byte, 1));
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(BM_EmptyRead);

// The cheapest step of every frame: the window's events polled when there are none.
static void BM_EmptyFrameStep(benchmark::State& state) {
    if (!reload_bench_ready(state)) return;
    for (auto _ : state) glfwPollEvents();
}
BENCHMARK(BM_EmptyFrameStep);

// A scene built as a switch builds it, the same scene freed first (0 blobs, 1 trithing).
static void BM_SceneBuild(benchmark::State& state) {
    if (!reload_bench_ready(state)) return;
    bool blobs = state.range(0) == 0;
    if (blobs) blobs_build();
    else trithing_build();
    glFinish();
    for (auto _ : state) {
        if (blobs) {
            blobs_free();
            blobs_build();
        } else {
            trithing_free();
            trithing_build();
        }
        glFinish();
    }
    if (blobs) blobs_free();
    else trithing_free();
}
BENCHMARK(BM_SceneBuild)->Arg(0)->Arg(1)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scene reloaded: built beside the one there, whose render targets it
// takes over; the rest of the old one is then freed.
static void BM_SceneReload(benchmark::State& state) {
    if (!reload_bench_ready(state)) return;
    bool blobs = state.range(0) == 0;
    if (blobs) blobs_build();
    else trithing_build();
    glFinish();
    for (auto _ : state) {
        bool replaced = blobs ? blobs_reload() : trithing_reload();
        glFinish();
        if (!replaced) state.SkipWithError("the reload failed");
    }
    if (blobs) blobs_free();
    else trithing_free();
}
BENCHMARK(BM_SceneReload)->Arg(0)->Arg(1)->Iterations(12)->Unit(benchmark::kMillisecond)->UseRealTime();
