// The soundtrack as built into the demo's working directory: it loads cleanly,
// keeps the clock the choreography relies on, and sounds like its plan (the
// section table at the top of data/music/quarnel.song).
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/process.h"

static const std::string SOUNDTRACK = std::string(DEMO_RUN_DIR) + "/quarnel.it";
static const int SOUNDTRACK_ORDERS = 18;
static const double SOUNDTRACK_ROW_SECONDS = 6 * 2.5 / 125;  // speed 6, tempo 125
static const int SOUNDTRACK_RATE = 44100;                    // the demo's output rate

static void test_collect_log(const char* message, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(message);
}

// What one pass through the song sounded like, order by order.
struct SongListen {
    std::vector<double> order_rms;   // in dB full scale
    std::vector<double> order_peak;
    long clipped = 0;                // output samples at or past full scale
    long frames = 0;
    int wrong_clock = 0;             // chunks where speed, tempo or row strayed from the plan
    double tail_rms = 0;             // the last 0.3 s, in dB
    int order_after_end = -1;        // where the loop took the song
    int row_after_end = -1;
};

// Plays the song once from the start, with looping on, and measures it.
static SongListen test_listen(openmpt_module* module) {
    SongListen listen;
    std::vector<double> sum(SOUNDTRACK_ORDERS, 0.0), peak(SOUNDTRACK_ORDERS, 0.0);
    std::vector<long> count(SOUNDTRACK_ORDERS, 0);
    const int chunk = SOUNDTRACK_RATE / 100;
    const long total = (long)std::lround(SOUNDTRACK_ORDERS * 64 * SOUNDTRACK_ROW_SECONDS * SOUNDTRACK_RATE);
    const long tail_start = total - (long)(0.3 * SOUNDTRACK_RATE);
    double tail_sum = 0;
    long tail_count = 0;
    std::vector<float> buffer(2 * chunk);
    openmpt_module_set_repeat_count(module, -1);
    while (listen.frames < total) {
        // Order and row before the chunk: the chunk starts within that row.
        int order = openmpt_module_get_current_order(module);
        int row = openmpt_module_get_current_row(module);
        long expected_row = (long)(((double)listen.frames + 0.5) / (SOUNDTRACK_ROW_SECONDS * SOUNDTRACK_RATE));
        long actual_row = order * 64L + row;
        if (openmpt_module_get_current_speed(module) != 6 || openmpt_module_get_current_tempo(module) != 125 ||
            std::labs(actual_row - expected_row) > 1)
            listen.wrong_clock++;
        int n = (int)std::min<long>(chunk, total - listen.frames);
        size_t got = openmpt_module_read_interleaved_float_stereo(module, SOUNDTRACK_RATE, n, buffer.data());
        if (got == 0) break;
        int o = order < SOUNDTRACK_ORDERS ? order : SOUNDTRACK_ORDERS - 1;
        for (size_t i = 0; i < 2 * got; i++) {
            double v = buffer[i];
            sum[o] += v * v;
            count[o]++;
            peak[o] = std::fmax(peak[o], std::fabs(v));
            if (std::fabs(v) >= 1.0) listen.clipped++;
            if (listen.frames + (long)(i / 2) >= tail_start) {
                tail_sum += v * v;
                tail_count++;
            }
        }
        listen.frames += (long)got;
    }
    for (int o = 0; o < SOUNDTRACK_ORDERS; o++) {
        listen.order_rms.push_back(count[o] ? 10 * std::log10(sum[o] / (double)count[o] + 1e-12) : -120);
        listen.order_peak.push_back(peak[o]);
    }
    listen.tail_rms = tail_count ? 10 * std::log10(tail_sum / (double)tail_count + 1e-12) : -120;
    // A little further: the song should start again from its first row.
    openmpt_module_read_interleaved_float_stereo(module, SOUNDTRACK_RATE, chunk, buffer.data());
    listen.order_after_end = openmpt_module_get_current_order(module);
    listen.row_after_end = openmpt_module_get_current_row(module);
    return listen;
}

// The mean of the per-order loudness over orders [first, last].
static double test_mean_rms(const SongListen& listen, int first, int last) {
    double sum = 0;
    for (int o = first; o <= last; o++) sum += listen.order_rms[o];
    return sum / (last - first + 1);
}

// The table of loudness per order, for failure messages.
static std::string test_table(const SongListen& listen) {
    std::string table;
    char line[80];
    for (int o = 0; o < SOUNDTRACK_ORDERS; o++) {
        snprintf(line, sizeof line, "order %2d: rms %6.1f dB peak %.3f\n", o, listen.order_rms[o], listen.order_peak[o]);
        table += line;
    }
    return table;
}

class Soundtrack : public ::testing::Test {
protected:
    void SetUp() override {
        std::string bytes = read_file(SOUNDTRACK);
        module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), test_collect_log, &log, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(module, nullptr) << "cannot load " << SOUNDTRACK;
    }
    void TearDown() override {
        if (module) openmpt_module_destroy(module);
    }
    openmpt_module* module = nullptr;
    std::vector<std::string> log;
};

TEST_F(Soundtrack, LoadsCleanlyWithTheDescribedLayout) {
    EXPECT_TRUE(log.empty()) << log.size() << " messages, the first: " << (log.empty() ? "" : log[0]);
    const char* warnings = openmpt_module_get_metadata(module, "warnings");
    EXPECT_STREQ(warnings, "");
    openmpt_free_string(warnings);
    ASSERT_EQ(openmpt_module_get_num_orders(module), SOUNDTRACK_ORDERS);
    for (int order = 0; order < SOUNDTRACK_ORDERS; order++)
        EXPECT_EQ(openmpt_module_get_pattern_num_rows(module, openmpt_module_get_order_pattern(module, order)), 64)
            << "order " << order;
    EXPECT_EQ(openmpt_module_get_current_speed(module), 6);
    EXPECT_EQ(openmpt_module_get_current_tempo(module), 125);
    double duration = openmpt_module_get_duration_seconds(module);
    EXPECT_NEAR(duration, SOUNDTRACK_ORDERS * 64 * SOUNDTRACK_ROW_SECONDS, 1e-6);
    EXPECT_GE(duration, 120.0);
}

TEST_F(Soundtrack, PlaysItsPlanOnAnEvenClockAndLoopsCleanly) {
    SongListen listen = test_listen(module);
    std::string table = test_table(listen);
    EXPECT_EQ(listen.wrong_clock, 0) << "chunks off speed 6 / tempo 125 or off the row the time gives";
    EXPECT_EQ(listen.clipped, 0) << table;
    for (int o = 0; o < SOUNDTRACK_ORDERS; o++) {
        EXPECT_GT(listen.order_rms[o], -40.0) << "order " << o << " is nearly silent\n" << table;
        EXPECT_LT(listen.order_peak[o], 0.9) << "order " << o << " peaks close to full scale\n" << table;
    }
    // Intro 0-1, build 2-3, drop 4-7, breakdown 8-9, build 10-11, drop 12-15, outro 16-17.
    double intro = test_mean_rms(listen, 0, 1), drop1 = test_mean_rms(listen, 4, 7);
    double breakdown = test_mean_rms(listen, 8, 9), drop2 = test_mean_rms(listen, 12, 15);
    EXPECT_GT(drop1, intro + 3) << table;
    EXPECT_GT(drop1, breakdown + 1.5) << table;
    EXPECT_GT(drop2, breakdown + 1.5) << table;
    EXPECT_LT(listen.order_rms[0], listen.order_rms[1]) << "the intro should swell\n" << table;
    EXPECT_LT(listen.order_rms[17], listen.order_rms[16]) << "the outro should fade\n" << table;
    EXPECT_LT(listen.tail_rms, -60.0) << "the song should end in silence before it loops";
    EXPECT_EQ(listen.order_after_end, 0);
    EXPECT_EQ(listen.row_after_end, 0);
}
