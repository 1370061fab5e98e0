// The music layer's cost while playing (loading is not timed), against libopenmpt rendering the same
// stretch of audio alone. The layer renders in small chunks and keeps the row
// timeline; the ratio of the two is what that costs.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "music/music.h"

static const int RATE = 44100;
static const size_t STRETCH_FRAMES = 10 * RATE;  // ten seconds of music
static const size_t BLOCK_FRAMES = 1024;          // one device buffer

// The demo's module when it is built, else the test fixture.
static std::string bench_module_path(void) {
    std::string demo = std::string(DEMO_RUN_DIR) + "/quarnel.it";
    if (FILE* f = fopen(demo.c_str(), "rb")) {
        fclose(f);
        return demo;
    }
    return std::string(DEMO_BINARY_DIR) + "/fixtures/clock.it";
}

static std::string bench_read(const std::string& path) {
    std::string bytes;
    read_whole_file(path.c_str(), &bytes);
    return bytes;
}

static void BM_LibopenmptAlone(benchmark::State& state) {
    std::string bytes = bench_read(bench_module_path());
    std::vector<float> buffer(2 * BLOCK_FRAMES);
    for (auto _ : state) {
        state.PauseTiming();
        openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                    nullptr, nullptr, nullptr, nullptr, nullptr);
        if (!module) {
            state.SkipWithError("module did not load");
            return;
        }
        openmpt_module_set_repeat_count(module, -1);
        state.ResumeTiming();
        for (size_t done = 0; done < STRETCH_FRAMES; done += BLOCK_FRAMES)
            openmpt_module_read_interleaved_float_stereo(module, RATE, BLOCK_FRAMES, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        state.PauseTiming();
        openmpt_module_destroy(module);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LibopenmptAlone)->Unit(benchmark::kMillisecond);

static void BM_MusicLayer(benchmark::State& state) {
    std::string path = bench_module_path();
    std::vector<float> buffer(2 * BLOCK_FRAMES);
    for (auto _ : state) {
        state.PauseTiming();
        music_init(RATE, MUSIC_OUTPUT_MANUAL);
        MusicHandle handle = music_load(path.c_str(), MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP);
        if (!handle) {
            state.SkipWithError("module did not load");
            return;
        }
        music_set_position_scaler(handle, 256.0f);
        music_start();
        music_play(handle, false);
        state.ResumeTiming();
        for (size_t done = 0; done < STRETCH_FRAMES; done += BLOCK_FRAMES) {
            music_render(buffer.data(), BLOCK_FRAMES);
            // The demo reads the position twice a frame; at 60 frames a second
            // that is about two reads per buffer.
            benchmark::DoNotOptimize(music_get_position(handle, MUSIC_POS_ORDER));
            benchmark::DoNotOptimize(music_get_position(handle, MUSIC_POS_ORDER));
        }
        benchmark::DoNotOptimize(buffer.data());
        state.PauseTiming();
        music_shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MusicLayer)->Unit(benchmark::kMillisecond);
