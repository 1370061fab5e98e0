// The music layer playing to an audio device, with the device played by the
// test: the layer's SDL calls land in the stand-ins below, and the test calls
// the layer's audio callback itself, buffer by buffer, as a device would.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "music/music.h"
#include "music/row_clock.h"

static const int RATE = 44100;
static const int DEVICE_FRAMES = 1024;  // a buffer, and the frames on their way to the speaker
static const double ROW_SECONDS = 0.12;  // clock.it: speed 6, tempo 125
static const double STEP_SECONDS = ROW_SECONDS / 256;  // the smallest change the position shows

// The device the layer opens.
static struct {
    SDL_AudioCallback callback;
    void* userdata;
} test_device;

extern "C" {
int SDL_InitSubSystem(Uint32) { return 0; }
void SDL_QuitSubSystem(Uint32) {}
SDL_AudioDeviceID SDL_OpenAudioDevice(const char*, int, const SDL_AudioSpec* want, SDL_AudioSpec* have, int) {
    *have = *want;
    have->samples = DEVICE_FRAMES;
    test_device.callback = want->callback;
    test_device.userdata = want->userdata;
    return 1;
}
void SDL_PauseAudioDevice(SDL_AudioDeviceID, int) {}
void SDL_CloseAudioDevice(SDL_AudioDeviceID) {}
}

// The device takes its next buffer from the layer.
static std::vector<float> device_takes_buffer(void) {
    std::vector<float> buffer(2 * DEVICE_FRAMES);
    test_device.callback(test_device.userdata, (Uint8*)buffer.data(), (int)(buffer.size() * sizeof(float)));
    return buffer;
}

static double tracker_rows(MusicHandle handle) {
    return row_from_position(music_get_position(handle, MUSIC_POS_ORDER)) * 2.0;
}

TEST(MusicDevice, PlayResumesFromTheFrameHeardAtThePause) {
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(music_init(RATE, MUSIC_OUTPUT_DEVICE));
    ASSERT_NE(test_device.callback, nullptr);
    MusicHandle handle = music_load(DEMO_BINARY_DIR "/fixtures/clock.it", MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP);
    ASSERT_NE(handle, 0u);
    music_set_position_scaler(handle, 256.0f);
    music_start();
    music_play(handle, false);

    // 25 buffers in, the device's newest buffer and the one before it are not
    // heard yet: the pause lands 23 buffers in, on the second beat's sound.
    std::vector<float> stream;
    const int64_t taken = 25;
    Clock::time_point last_taken;
    for (int i = 0; i < taken; i++) {
        std::vector<float> buffer = device_takes_buffer();
        last_taken = Clock::now();
        stream.insert(stream.end(), buffer.begin(), buffer.end());
    }
    music_pause(handle);
    double paused_late = std::chrono::duration<double>(Clock::now() - last_taken).count();
    double paused = tracker_rows(handle);
    device_takes_buffer();  // silence while paused
    EXPECT_EQ(tracker_rows(handle), paused);

    // The first buffer after the pause starts at the frame heard then, which
    // is 23 buffers in unless the pause came late after the last buffer.
    music_play(handle, false);
    Clock::time_point resumed = Clock::now();
    std::vector<float> first = device_takes_buffer();
    double moved = tracker_rows(handle) - paused;
    double since = std::chrono::duration<double>(Clock::now() - resumed).count();
    const int64_t heard = (taken - 2) * DEVICE_FRAMES;
    int64_t latest = std::min(heard + (int64_t)(paused_late * RATE) + 1, (taken - 1) * (int64_t)DEVICE_FRAMES);
    bool found = false;
    for (int64_t at = heard; at <= latest && !found; at++)
        found = std::equal(first.begin(), first.end(), stream.begin() + 2 * at);
    EXPECT_TRUE(found) << "the music did not go on from the frame heard at the pause";
    EXPECT_NEAR(paused, (double)heard / (ROW_SECONDS * RATE), (paused_late + 2 * STEP_SECONDS) / ROW_SECONDS);

    // It is heard once the buffers ahead of it are: until then the clock holds.
    double latency = (double)DEVICE_FRAMES / RATE;
    EXPECT_GE(moved, 0.0);
    EXPECT_LE(moved * ROW_SECONDS, std::max(0.0, since - latency) + STEP_SECONDS);
    music_shutdown();
}
