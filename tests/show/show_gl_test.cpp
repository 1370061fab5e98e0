// A file-mode run of the show under a real GL context: at chosen rows the demo
// draws the scene the choreography's switch track names, and by the end it has
// asked for exactly the tracks the text gives, each read with its keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "main/director.h"
#include "sync/device.h"
#include "tests/show/show_render.h"
#include "tests/show/show_tracks.h"

namespace {

// Rows on both sides of the first cut, then one inside later stretches of each scene.
const int SHOW_CHOSEN_ROWS[] = {63, 64, 170, 230, 470, 540};

// Which scene a frame shows, told by its colours: the trithing sky is violet
// (blue well over red), the blobs scene's night, bricks and lamplight are warm.
int scene_in_frame(const ShowFrame& frame) {
    ShowColour c = show_mean_colour(frame, 0, 0, frame.width, frame.height);
    if (c.b - c.r > 0.05f && c.b > c.g) return DIRECTOR_SCENE_TRITHING;
    if (c.r - c.b > 0.03f && c.r > c.g) return DIRECTOR_SCENE_BLOBS;
    return -1;
}

TEST(ShowGl, ChosenRowsShowTheScenesTheSwitchTrackNames) {
    std::vector<TextTrack> text = show_read_text();
    const TextTrack* switch_track = show_find_text_track(text, SHOW_SWITCH_TRACK);
    ASSERT_NE(switch_track, nullptr);
    if (!show_render_open()) GTEST_SKIP() << "no display";

    int seen[2] = {0, 0};
    for (int row : SHOW_CHOSEN_ROWS) {
        int expected = (int)show_text_value_at(*switch_track, row);
        ShowFrame frame = show_render_row(row);
        EXPECT_EQ(active_scene, expected) << "row " << row;
        EXPECT_EQ(scene_in_frame(frame), expected) << "row " << row;
        seen[expected]++;
    }
    EXPECT_GE(seen[DIRECTOR_SCENE_BLOBS], 2);
    EXPECT_GE(seen[DIRECTOR_SCENE_TRITHING], 2);

    // Both scenes have been built, so the device holds every track the demo asks for.
    std::set<std::string> asked, given;
    for (size_t i = 0; i < sync_device->num_tracks; i++) {
        const SyncTrack* t = sync_device->track_table[i];
        asked.insert(t->name);
        const TextTrack* from_text = show_find_text_track(text, t->name);
        ASSERT_NE(from_text, nullptr) << t->name << " is read by the demo but not in the text";
        EXPECT_EQ((size_t)t->key_count, from_text->keys.size()) << t->name;
    }
    for (const TextTrack& t : text) given.insert(t.name);
    EXPECT_EQ(asked, given);
    show_render_close();
}

}  // namespace
