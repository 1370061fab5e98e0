// The capture's frame at 1920x1080, stage by stage: the show's frame (scene and
// scroller, finished with glFinish), the read-back of the window, and handing
// the frame to ffmpeg encoding H.264 (the time the pipe write blocks, plus
// ffmpeg's final flush). Needs an X display and runs in the demo's working
// directory with test keys on the blobs tracks. Counters: milliseconds per
// frame, each stage's share of the frame in percent, and frames per second.
#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_output.h"
#include "main/director.h"
#include "main/shell.h"
#include "main/sync_step.h"
#include "music/row_clock.h"
#include "sync/device.h"
#include "sync/track.h"
#include "tests/support/gl_context.h"

namespace {

using Clock = std::chrono::steady_clock;

const int BENCH_FPS = 30;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A GL context, the music in manual mode, keyed tracks and the director, made once.
bool capture_bench_ready(benchmark::State& state) {
    static bool ready = false, tried = false;
    if (!tried) {
        tried = true;
        ready = chdir(DEMO_RUN_DIR) == 0 && test_gl_context() != nullptr && capture_find_program("ffmpeg");
        if (ready) {
            signal(SIGPIPE, SIG_IGN);
            music_init(SHELL_AUDIO_FREQUENCY, MUSIC_OUTPUT_MANUAL);
            music_channel = shell_play_music(MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP);
            client_mode = false;
            sync_device = device_create();
            const struct {
                const char* name;
                int32_t row;
                float value;
            } keys[] = {{"blobs:rot.x", 0, 0.35f},   {"blobs:rot.y", 0, 0.0f},    {"blobs:rot.y", 400, 6.0f},
                        {"blobs:blob1.t", 0, 0.0f}, {"blobs:blob1.t", 400, 9.0f}, {"blobs:blob2.t", 0, 2.1f},
                        {"blobs:blob3.t", 0, 4.2f}, {"blobs:radius", 0, 2.5f}};
            for (const auto& k : keys) {
                TrackKey key = {k.row, k.value, KEY_TYPE_LINEAR};
                put_key(device_get_track(k.name), &key);
            }
            director_start();
        }
    }
    if (!ready) state.SkipWithError("no X display, working directory or ffmpeg");
    return ready;
}

// Moves the music on by one frame at the bench's rate.
void advance_music(int64_t frame) {
    static std::vector<float> audio(2 * (SHELL_AUDIO_FREQUENCY / BENCH_FPS + 1));
    music_render(audio.data(), (size_t)capture_frame_samples(frame, SHELL_AUDIO_FREQUENCY, BENCH_FPS));
}

// The whole capture frame: draw, read back, encode; the shares of each stage.
void BM_CaptureFrame(benchmark::State& state) {
    if (!capture_bench_ready(state)) return;
    std::string dir = std::string(DEMO_BINARY_DIR) + "/bench-capture-" + std::to_string(getpid());
    std::string wav_path = dir + ".wav", video_path = dir + ".mp4";
    CaptureWav wav;
    if (!capture_wav_open(wav_path, SHELL_AUDIO_FREQUENCY, &wav) || !capture_wav_close(&wav)) {
        state.SkipWithError("cannot write the WAV file");
        return;
    }
    CaptureEncoder encoder;
    std::string error;
    if (!capture_encoder_start(capture_ffmpeg_args(CAPTURE_MODE_VIDEO, BENCH_FPS, SCREEN_WIDTH,
                                                   SCREEN_HEIGHT, 0, wav_path, video_path),
                               &encoder, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<uint8_t> pixels((size_t)SCREEN_WIDTH * SCREEN_HEIGHT * 3);
    double scene = 0, read_back = 0, encoding = 0;
    int64_t frame = 0;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        director_draw_frame();
        glFinish();
        scene += seconds_since(t);
        t = Clock::now();
        capture_read_frame(pixels.data(), SCREEN_WIDTH, SCREEN_HEIGHT);
        read_back += seconds_since(t);
        t = Clock::now();
        if (!capture_encoder_write(&encoder, pixels.data(), pixels.size())) state.SkipWithError("ffmpeg stopped");
        encoding += seconds_since(t);
        advance_music(frame++);
    }
    Clock::time_point t = Clock::now();
    if (!capture_encoder_finish(&encoder, &error)) state.SkipWithError(error.c_str());
    encoding += seconds_since(t);
    unlink(wav_path.c_str());
    unlink(video_path.c_str());
    double total = scene + read_back + encoding;
    double frames = (double)state.iterations();
    state.counters["scene_ms"] = 1000.0 * scene / frames;
    state.counters["read_back_ms"] = 1000.0 * read_back / frames;
    state.counters["encoding_ms"] = 1000.0 * encoding / frames;
    state.counters["scene_%"] = 100.0 * scene / total;
    state.counters["read_back_%"] = 100.0 * read_back / total;
    state.counters["encoding_%"] = 100.0 * encoding / total;
    state.counters["fps"] = frames / total;
    state.counters["ffmpeg_cpu_ms"] = 1000.0 * encoder.cpu_seconds / frames;
}
BENCHMARK(BM_CaptureFrame)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// The read-back alone, of a frame already drawn.
void BM_CaptureReadBack(benchmark::State& state) {
    if (!capture_bench_ready(state)) return;
    std::vector<uint8_t> pixels((size_t)SCREEN_WIDTH * SCREEN_HEIGHT * 3);
    director_draw_frame();
    glFinish();
    for (auto _ : state) {
        capture_read_frame(pixels.data(), SCREEN_WIDTH, SCREEN_HEIGHT);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_CaptureReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
