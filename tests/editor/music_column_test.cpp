// The music column: a fixture module with kicks on known tracker rows shows
// its note marks and its loudness on exactly the sync rows the demo's row
// clock maps them to, and nowhere else; a bad module is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "editor/music_column/music_column.h"
#include "music/row_clock.h"
#include "tests/support/process.h"

namespace {

const std::string FIXTURE = std::string(DEMO_BINARY_DIR) + "/fixtures/editor_hits.it";

// The sync rows of the fixture's kicks, from their order and tracker row through the row clock.
int32_t sync_row(int order, int tracker_row) {
    return (int32_t)row_from_position((uint64_t)order | ((uint64_t)tracker_row * 256u << 16));
}

}  // namespace

TEST(MusicColumn, MarksAndLoudnessStandOnTheRowsTheRowClockGives) {
    std::string bytes = read_file(FIXTURE);
    ASSERT_FALSE(bytes.empty()) << FIXTURE;
    MusicColumn c;
    std::string error;
    ASSERT_TRUE(music_column_analyse(bytes, &c, &error)) << error;
    const int32_t kicks[] = {sync_row(0, 8), sync_row(0, 40), sync_row(1, 16)};
    EXPECT_EQ(kicks[0], 4);
    EXPECT_EQ(kicks[1], 20);
    EXPECT_EQ(kicks[2], 40);
    // Two orders of 32 sync rows each.
    ASSERT_GE(c.notes.size(), 41u);
    EXPECT_EQ(c.loudness.size(), 64u);
    EXPECT_EQ(c.bass.size(), 64u);
    for (size_t row = 0; row < c.notes.size(); row++) {
        int expected = row == 4 || row == 40 ? 1 : row == 20 ? 2 : 0;
        EXPECT_EQ(c.notes[row], expected) << "note starts at sync row " << row;
    }
    for (size_t row = 0; row < c.loudness.size(); row++) {
        bool kick = row == 4 || row == 20 || row == 40;
        if (kick) {
            EXPECT_GT(c.loudness[row], 0.3f) << "sync row " << row;
            EXPECT_GT(c.bass[row], 0.3f) << "sync row " << row;
        } else {
            EXPECT_LT(c.loudness[row], 0.05f) << "sync row " << row;
            EXPECT_LT(c.bass[row], 0.05f) << "sync row " << row;
        }
    }
    EXPECT_FLOAT_EQ(c.loudness[20], 1.0f) << "two kicks at once are the loudest";
}

TEST(MusicColumn, RunsInTheBackgroundAndRefusesWhatIsNoModule) {
    MusicColumnJob job;
    music_column_start(&job, FIXTURE);
    for (int i = 0; i < 600 && job.state == MUSIC_COLUMN_WORKING; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(job.state, MUSIC_COLUMN_READY) << job.error;
    EXPECT_EQ(job.column.notes[40], 1);
    music_column_join(&job);

    std::string dir = make_temp_dir("music-column-bad");
    ASSERT_TRUE(write_file(dir + "/bad.it", "IMPM but not really a module"));
    MusicColumnJob bad;
    music_column_start(&bad, dir + "/bad.it");
    music_column_join(&bad);
    EXPECT_EQ(bad.state, MUSIC_COLUMN_FAILED);
    EXPECT_EQ(bad.error, dir + "/bad.it: not a module libopenmpt can play");

    MusicColumnJob missing;
    music_column_start(&missing, dir + "/missing.it");
    music_column_join(&missing);
    EXPECT_EQ(missing.state, MUSIC_COLUMN_FAILED);
    EXPECT_NE(missing.error.find("missing.it: cannot read"), std::string::npos);
}
