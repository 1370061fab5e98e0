// The music layer against fixture modules: clock.it at speed 6, tempo 125 (a
// tracker row lasts 0.12 s), four orders of 64-row patterns, no jumps; and
// tempo.it, whose rows set their own speed and tempo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "music/music.h"
#include "music/row_clock.h"
#include "tests/support/process.h"

static const char* FIXTURE = DEMO_BINARY_DIR "/fixtures/clock.it";
static const char* TEMPO_FIXTURE = DEMO_BINARY_DIR "/fixtures/tempo.it";
static const int RATE = 44100;
static const double ROW_SECONDS = 0.12;
static const double SONG_SECONDS = 4 * 64 * ROW_SECONDS;
// Row changes are placed to within one render chunk (256 frames, about 0.05 rows).
static const double ROW_TOLERANCE = 0.05;

// Tracker rows (order x 64 + row, with fraction) of an order-mode position scaled by 256.
static double tracker_rows(uint64_t position) { return row_from_position(position) * 2.0; }

class MusicLayer : public ::testing::Test {
protected:
    void SetUp() override { open(FIXTURE); }
    void TearDown() override { music_shutdown(); }

    // Loads a module and starts it playing with manual output.
    void open(const char* path) {
        ASSERT_TRUE(music_init(RATE, MUSIC_OUTPUT_MANUAL));
        handle = music_load(path, MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP);
        ASSERT_NE(handle, 0u) << "fixture missing: " << path;
        ASSERT_TRUE(music_set_position_scaler(handle, 256.0f));
        ASSERT_TRUE(music_start());
        ASSERT_TRUE(music_play(handle, false));
    }

    // Renders the given number of seconds of audio.
    void play_for(double seconds) { render_frames((size_t)(seconds * RATE)); }
    // Renders exactly the given number of frames.
    void render_frames(size_t frames) {
        std::vector<float> buffer(2 * 4096);
        while (frames > 0) {
            size_t n = frames < 4096 ? frames : 4096;
            music_render(buffer.data(), n);
            frames -= n;
        }
    }
    double rows_now() { return tracker_rows(music_get_position(handle, MUSIC_POS_ORDER)); }

    MusicHandle handle = 0;
};

TEST_F(MusicLayer, AdvancesAtTheModulesRowRate) {
    EXPECT_EQ(rows_now(), 0.0);
    EXPECT_EQ(music_is_active(handle), MUSIC_ACTIVE_PLAYING);
    play_for(2.0);
    EXPECT_NEAR(rows_now(), 2.0 / ROW_SECONDS, ROW_TOLERANCE);
    play_for(7.0);  // into the second order
    EXPECT_NEAR(rows_now(), 9.0 / ROW_SECONDS, ROW_TOLERANCE);
}

TEST_F(MusicLayer, TheRowFractionMovesSmoothlyThroughTheRow) {
    // Sampled every 10 ms, the position never steps back and never jumps by a
    // tick (a sixth of a row); each row shows many distinct fractions.
    double previous = rows_now();
    int distinct_in_row_five = 0;
    double last_in_row_five = -1;
    for (int i = 0; i < 150; i++) {
        play_for(0.01);
        double now = rows_now();
        ASSERT_GE(now, previous) << "step " << i;
        ASSERT_LT(now - previous, 1.0 / 6.0) << "step " << i;
        if (now >= 5.0 && now < 6.0 && now != last_in_row_five) {
            distinct_in_row_five++;
            last_in_row_five = now;
        }
        previous = now;
    }
    EXPECT_GE(distinct_in_row_five, 10);
}

TEST_F(MusicLayer, PauseFreezesAndPlayResumesFromThere) {
    play_for(1.0);
    ASSERT_TRUE(music_pause(handle));
    EXPECT_EQ(music_is_active(handle), MUSIC_ACTIVE_PAUSED);
    EXPECT_EQ(music_is_running(&handle), 0);
    double frozen = rows_now();
    play_for(1.0);
    EXPECT_EQ(rows_now(), frozen);
    ASSERT_TRUE(music_play(handle, false));
    EXPECT_EQ(music_is_running(&handle), 1);
    play_for(0.5);
    EXPECT_NEAR(rows_now(), frozen + 0.5 / ROW_SECONDS, ROW_TOLERANCE);
}

TEST_F(MusicLayer, SeekingLandsOnTheOrderAndRowPlayingOrPaused) {
    struct Case {
        bool paused;
        int32_t sync_row;
    };
    for (Case c : {Case{false, 104}, Case{true, 33}, Case{false, 0}, Case{true, 127}}) {
        if (c.paused) music_pause(handle); else music_play(handle, false);
        music_seek_row(&handle, c.sync_row);
        EXPECT_EQ(row_from_position(music_get_position(handle, MUSIC_POS_ORDER)), (double)c.sync_row);
        EXPECT_EQ(music_is_active(handle), c.paused ? MUSIC_ACTIVE_PAUSED : MUSIC_ACTIVE_PLAYING);
        play_for(0.24);
        double expected = c.paused ? c.sync_row : c.sync_row + 1.0;
        EXPECT_NEAR(row_from_position(music_get_position(handle, MUSIC_POS_ORDER)), expected, ROW_TOLERANCE / 2)
            << "sync row " << c.sync_row << (c.paused ? " paused" : " playing");
    }
}

TEST_F(MusicLayer, AnOrderPastTheEndIsRefused) {
    play_for(1.0);
    double before = rows_now();
    EXPECT_FALSE(music_set_position(handle, 4, MUSIC_POS_ORDER));
    EXPECT_FALSE(music_set_position(handle, position_from_row(-1), MUSIC_POS_ORDER));
    music_seek_row(&handle, INT32_MAX);
    EXPECT_EQ(rows_now(), before);
}

TEST_F(MusicLayer, SeeksWhoseOrderIndexLeavesSixteenBitsAreRefused) {
    // Sync row 2,097,152 is order 65,536: cut to 16 bits it would be order 0,
    // row 0 (and 2,097,168 order 0, row 32), both inside this module.
    play_for(1.0);
    double before = rows_now();
    for (int32_t row : {2097152, 2097168, 2097152 + 64 * 32, -2097152 - 16, 1 << 29})
        music_seek_row(&handle, row);
    EXPECT_EQ(rows_now(), before);
}

TEST_F(MusicLayer, LoopsBackToTheStartAtTheEnd) {
    play_for(SONG_SECONDS - 1.0);
    EXPECT_NEAR(rows_now(), 256 - 1.0 / ROW_SECONDS, ROW_TOLERANCE);
    play_for(2.0);
    EXPECT_NEAR(rows_now(), 1.0 / ROW_SECONDS, ROW_TOLERANCE);
    EXPECT_EQ(music_is_active(handle), MUSIC_ACTIVE_PLAYING);
}

// tempo.it: the header says speed 6, tempo 125, but row 0 plays at speed 3,
// tempo 150 and row 32 (sync row 16) at speed 4, tempo 105.
static const size_t TEMPO_ROW_0_FRAMES = 3 * 735;
static const size_t TEMPO_ROW_32_FRAMES = 4 * 1050;
static const double ONE_STEP = 1.0 / 256.0;  // the smallest change the position shows

class RowsThatSetTheirSpeed : public MusicLayer {
protected:
    void SetUp() override { open(TEMPO_FIXTURE); }

    // From the first frame of a row at the given tracker row, the position moves
    // through the row evenly, at the row's own length, to its last sixteenth.
    void expect_even_through_row(double row, size_t row_frames, const char* when) {
        size_t at = 0;
        for (int k = 0; k < 16; k++) {
            size_t next = row_frames * (size_t)k / 16;
            render_frames(next - at);
            at = next;
            EXPECT_NEAR(rows_now(), row + (double)at / (double)row_frames, ONE_STEP)
                << when << ": " << at << " of the row's " << row_frames << " frames";
        }
    }
};

TEST_F(RowsThatSetTheirSpeed, TheFirstRowRunsAtItsOwnSpeedAtTheStart) {
    expect_even_through_row(0, TEMPO_ROW_0_FRAMES, "at the start");
}

TEST_F(RowsThatSetTheirSpeed, ARowSoughtToRunsAtItsOwnSpeed) {
    play_for(0.3);
    music_seek_row(&handle, 16);
    expect_even_through_row(32, TEMPO_ROW_32_FRAMES, "after a seek while playing");
}

TEST_F(RowsThatSetTheirSpeed, ARowSoughtToWhilePausedRunsAtItsOwnSpeedOnceResumed) {
    play_for(0.3);
    music_pause(handle);
    music_seek_row(&handle, 48);  // order 1, row 32
    play_for(0.5);
    EXPECT_EQ(rows_now(), 64 + 32);
    music_play(handle, false);
    expect_even_through_row(64 + 32, TEMPO_ROW_32_FRAMES, "after a seek while paused");
}

TEST(MusicLayerLoading, AMissingModuleIsNamedAndReadsAsPositionZero) {
    ProcessResult result = run_in_child([] {
        music_init(RATE, MUSIC_OUTPUT_MANUAL);
        MusicHandle handle = music_load("no/such/module.it", MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP);
        music_set_position_scaler(handle, 256.0f);
        music_start();
        music_play(handle, false);
        float buffer[2 * 512];
        music_render(buffer, 512);
        printf("%u %llu %d\n", handle, (unsigned long long)music_get_position(handle, MUSIC_POS_ORDER),
               music_is_active(handle));
    });
    EXPECT_EQ(result.out, "0 0 0\n");
    EXPECT_NE(result.err.find("no/such/module.it"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST(MusicLayerDevice, WithoutASoundCardTheClockStillRunsInRealTime) {
    ASSERT_TRUE(music_init(RATE, MUSIC_OUTPUT_DEVICE));
    MusicHandle handle = music_load(FIXTURE, MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP);
    ASSERT_NE(handle, 0u);
    music_set_position_scaler(handle, 256.0f);
    music_start();
    music_play(handle, false);
    auto start = std::chrono::steady_clock::now();
    double rows_start = tracker_rows(music_get_position(handle, MUSIC_POS_ORDER));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double rows_end = tracker_rows(music_get_position(handle, MUSIC_POS_ORDER));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    music_shutdown();
    // Real time within a device buffer or two, whether a device or the silent clock plays.
    EXPECT_NEAR((rows_end - rows_start) * ROW_SECONDS, seconds, 0.1);
}
