// The choreography as built into the demo's working directory: every track the
// demo reads is there, read back by the demo's own reader with the text's keys,
// within the song, and the scene switch cuts cleanly on phrase boundaries.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "sync/device.h"
#include "tests/show/show_tracks.h"
#include "tests/support/process.h"

namespace {

// Every track the demo asks for: the blobs scene's, the switch, the trithing scene's.
const char* const SHOW_TRACK_NAMES[] = {
    "blobs:rot.x",          "blobs:rot.y",           "blobs:rot.z",          "blobs:blob1.t",
    "blobs:blob2.t",        "blobs:blob3.t",         "blobs:radius",         "global:switch",
    "trithing:scale.outer", "trithing:scale.middle", "trithing:scale.inner", "trithing:displace.inner",
    "trithing:lightUp",
};

// The song's length in sync rows, from the module the build wrote.
int song_rows(void) {
    std::string bytes = read_file("quarnel.it");
    openmpt_module* module =
        openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr);
    if (!module) return 0;
    int rows = 0;
    for (int32_t o = 0; o < openmpt_module_get_num_orders(module); o++)
        rows += openmpt_module_get_pattern_num_rows(module, openmpt_module_get_order_pattern(module, o)) / 2;
    openmpt_module_destroy(module);
    return rows;
}

// A track as the demo reads it from the working directory (empty when there is no file).
struct LoadedTrack {
    SyncTrack track;
    std::string name;
    explicit LoadedTrack(const std::string& n) : track{nullptr, nullptr, 0}, name(n) { track.name = &name[0]; }
    ~LoadedTrack() { free(track.keys); }
};

class ShowTracks : public ::testing::Test {
  protected:
    void SetUp() override {
        device = device_create();
        ASSERT_NE(device, nullptr);
        text = show_read_text();
    }
    void TearDown() override { device_destroy(device); }
    SyncDevice* device = nullptr;
    std::vector<TextTrack> text;
};

TEST_F(ShowTracks, EveryTrackOfTheDemoIsChoreographed) {
    std::set<std::string> expected(std::begin(SHOW_TRACK_NAMES), std::end(SHOW_TRACK_NAMES));
    std::set<std::string> given;
    for (const TextTrack& t : text) {
        given.insert(t.name);
        EXPECT_GE(t.keys.size(), 2u) << t.name << " should move at least once";
    }
    EXPECT_EQ(given, expected);
}

TEST_F(ShowTracks, BuiltFilesHoldTheKeysOfTheText) {
    for (const TextTrack& t : text) {
        LoadedTrack loaded(t.name);
        ASSERT_EQ(load_track_file(device, &loaded.track), 0)
            << track_file_path("sync", t.name.c_str()) << " is missing from the working directory";
        ASSERT_EQ((size_t)loaded.track.key_count, t.keys.size())
            << t.name << ": the file differs from the text (an editor's save kept by the build?)";
        for (size_t i = 0; i < t.keys.size(); i++) {
            EXPECT_EQ(loaded.track.keys[i].row, t.keys[i].row) << t.name << " key " << i;
            EXPECT_EQ(loaded.track.keys[i].value, t.keys[i].value) << t.name << " row " << t.keys[i].row;
            EXPECT_EQ(loaded.track.keys[i].type, t.keys[i].type) << t.name << " row " << t.keys[i].row;
        }
    }
}

TEST_F(ShowTracks, EveryKeyLiesWithinTheSong) {
    int rows = song_rows();
    ASSERT_EQ(rows % SHOW_PHRASE_ROWS, 0);
    ASSERT_GT(rows, 0);
    for (const TextTrack& t : text)
        for (const TrackKey& k : t.keys) {
            EXPECT_GE(k.row, 0) << t.name;
            EXPECT_LT(k.row, rows) << t.name << ": a key the song never reaches";
        }
}

TEST_F(ShowTracks, SwitchCutsBetweenBothScenesOnPhraseBoundaries) {
    LoadedTrack loaded(SHOW_SWITCH_TRACK);
    ASSERT_EQ(load_track_file(device, &loaded.track), 0);
    const SyncTrack& s = loaded.track;
    ASSERT_GT(s.key_count, 0);
    EXPECT_EQ(s.keys[0].row, 0) << "the show starts with a chosen scene";
    EXPECT_EQ(s.keys[0].value, 0.0f) << "the demo starts with the blobs scene built";
    int shown[2] = {0, 0};
    float previous = -1.0f;
    for (int32_t i = 0; i < s.key_count; i++) {
        const TrackKey& k = s.keys[i];
        EXPECT_TRUE(k.value == 0.0f || k.value == 1.0f) << "row " << k.row << " holds " << k.value;
        EXPECT_EQ(k.type, KEY_TYPE_STEP) << "row " << k.row << ": a cut must not blend";
        EXPECT_EQ(k.row % SHOW_PHRASE_ROWS, 0) << "row " << k.row << " is not on a phrase boundary";
        if (k.value != previous && (k.value == 0.0f || k.value == 1.0f)) shown[(int)k.value]++;
        previous = k.value;
    }
    EXPECT_GE(shown[0], 2) << "the blobs scene comes back";
    EXPECT_GE(shown[1], 2) << "the trithing scene comes back";
    // Between keys the value is a step, so at every row of the song it is 0 or 1.
    int rows = song_rows();
    for (int r = 0; r < rows; r++) {
        double v = track_value_at(&s, r + 0.5);
        EXPECT_TRUE(v == 0.0 || v == 1.0) << "row " << r;
    }
}

}  // namespace
