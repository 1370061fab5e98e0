// Whole frames of the demo through the director, as the frame loop draws them:
// a blobs frame, a trithing frame, and the frames that switch between them
// (the old scene freed, the new one built and drawn). Needs an X display and
// runs in the demo's working directory with the show's track files.
#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <unistd.h>

#include "main/director.h"
#include "main/shell.h"
#include "main/sync_step.h"
#include "music/music.h"
#include "music/row_clock.h"
#include "sync/device.h"
#include "tests/support/gl_context.h"

// Rows of the show where each scene is on screen.
static const int BENCH_BLOBS_ROW = 136;
static const int BENCH_TRITHING_ROW = 210;

// The GL context, the music (rendered on demand) and the director, made once.
static bool bench_ready(benchmark::State& state) {
    static bool ready = false, tried = false;
    if (!tried) {
        tried = true;
        ready = chdir(DEMO_RUN_DIR) == 0 && test_gl_context() != nullptr &&
                music_init(SHELL_AUDIO_FREQUENCY, MUSIC_OUTPUT_MANUAL);
        if (ready) {
            music_channel = music_load(SHELL_MUSIC_FILE, MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP);
            music_set_position_scaler(music_channel, ROW_CLOCK_POSITION_SCALER);
            music_start();
            music_play(music_channel, false);
            client_mode = false;
            sync_device = device_create();
            director_start();
        }
    }
    if (!ready) state.SkipWithError("no X display or working directory");
    return ready;
}

// Draws one whole frame with the music at a row, and waits for the GPU.
static void bench_frame_at(int row) {
    music_set_position(music_channel, position_from_row(row), MUSIC_POS_ORDER);
    director_draw_frame();
    glFinish();
}

static void BM_BlobsFrame(benchmark::State& state) {
    if (!bench_ready(state)) return;
    bench_frame_at(BENCH_BLOBS_ROW);
    for (auto _ : state) bench_frame_at(BENCH_BLOBS_ROW);
}
BENCHMARK(BM_BlobsFrame)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_TrithingFrame(benchmark::State& state) {
    if (!bench_ready(state)) return;
    bench_frame_at(BENCH_TRITHING_ROW);
    for (auto _ : state) bench_frame_at(BENCH_TRITHING_ROW);
}
BENCHMARK(BM_TrithingFrame)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times the frame at `to_row` right after a frame at `from_row` showed the other scene.
static void bench_switch(benchmark::State& state, int from_row, int to_row) {
    if (!bench_ready(state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        bench_frame_at(from_row);
        state.ResumeTiming();
        bench_frame_at(to_row);
    }
}

static void BM_SwitchToTrithing(benchmark::State& state) { bench_switch(state, BENCH_BLOBS_ROW, BENCH_TRITHING_ROW); }
BENCHMARK(BM_SwitchToTrithing)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SwitchToBlobs(benchmark::State& state) { bench_switch(state, BENCH_TRITHING_ROW, BENCH_BLOBS_ROW); }
BENCHMARK(BM_SwitchToBlobs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
