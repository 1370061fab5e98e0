// The whole demo against synctool serve as its editor, then the same show
// from the track files its save wrote: the tracks it asks for and in what
// order, an edit in the very next frame, a seek that moves picture and music,
// the scenes on each side of a switch with the scroller over them, and a file
// mode run that draws the same frames, pixel for pixel.
//
// The frame probe holds the music on a chosen row and stops the demo after a
// chosen frame, so that frames of both runs are taken at the same row.
//
// With E2E_SHOT_DIR set, the frames are also saved there as PPM images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sync/track.h"
#include "tests/e2e/e2e_screens.h"
#include "tests/e2e/e2e_support.h"

namespace {

// A turned camera over three spread metaballs; the switch to trithing at row 42.
const char* const SHOW_TRACKS =
    "track blobs:rot.x\n0 0.35 linear\n"
    "track blobs:rot.y\n0 0.3 linear\n64 1.0 linear\n"
    "track blobs:blob2.t\n0 2.1 smooth\n"
    "track blobs:blob3.t\n0 4.2 ramp\n"
    "track blobs:radius\n0 2.5 linear\n"
    "track global:switch\n0 0 step\n42 1 step\n"
    "track trithing:scale.outer\n0 1.0 linear\n"
    "track trithing:displace.inner\n0 0.02 smooth\n"
    "track trithing:scale.middle\n0 0.8 linear\n"
    "track trithing:scale.inner\n0 0.6 ramp\n"
    "track trithing:lightUp\n0 0 linear\n80 1 linear\n";

// The keys serve holds once the test has edited rot.y: what the save must write.
std::map<std::string, std::vector<FileKey>> saved_keys(void) {
    return {
        {"blobs:rot.x", {{0, 0.35f, KEY_TYPE_LINEAR}}},
        {"blobs:rot.y", {{0, 0.9f, KEY_TYPE_LINEAR}, {64, 1.0f, KEY_TYPE_LINEAR}}},
        {"blobs:rot.z", {}},
        {"blobs:blob1.t", {}},
        {"blobs:blob2.t", {{0, 2.1f, KEY_TYPE_SMOOTH}}},
        {"blobs:blob3.t", {{0, 4.2f, KEY_TYPE_RAMP}}},
        {"blobs:radius", {{0, 2.5f, KEY_TYPE_LINEAR}}},
        {"global:switch", {{0, 0.0f, KEY_TYPE_STEP}, {42, 1.0f, KEY_TYPE_STEP}}},
        {"trithing:scale.outer", {{0, 1.0f, KEY_TYPE_LINEAR}}},
        {"trithing:displace.inner", {{0, 0.02f, KEY_TYPE_SMOOTH}}},
        {"trithing:scale.middle", {{0, 0.8f, KEY_TYPE_LINEAR}}},
        {"trithing:scale.inner", {{0, 0.6f, KEY_TYPE_RAMP}}},
        {"trithing:lightUp", {{0, 0.0f, KEY_TYPE_LINEAR}, {80, 1.0f, KEY_TYPE_LINEAR}}},
    };
}

// Generous: a loaded machine draws the blobs scene at well under a frame a second.
const double STEP_TIMEOUT = 90;

// A screenshot that must have been taken.
Screen take_shot(void) {
    Screen s = e2e_screenshot();
    EXPECT_FALSE(s.rgb.empty()) << "the screenshot failed";
    return s;
}

// The frames both runs take, at the same rows.
struct Shots {
    Screen row0, row40, row44;
};

}  // namespace

TEST(EditorSession, ServesEditsSeeksSwitchesAndSavesWhatFileModeThenShows) {
    std::string dir = e2e_run_dir("editor-session");
    ASSERT_FALSE(dir.empty());
    Shots editor, files;

    {
        SCOPED_TRACE("editor mode");
        SyncServe serve;
        ASSERT_TRUE(serve.start(dir, SHOW_TRACKS));
        DemoRun demo;
        ASSERT_TRUE(demo.start(dir, "hold 0"));

        // The blobs scene's seven tracks, then the switch, and nothing more yet.
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(serve.next_event("request", STEP_TIMEOUT), "request " + std::to_string(i) + " " + E2E_TRACK_NAMES[i]);

        // Two still frames at row 0; an edit sent while the demo stands between
        // frames shows in the very next one, whole.
        ASSERT_TRUE(demo.wait_settled(0, STEP_TIMEOUT));
        ASSERT_TRUE(demo.stop_after_next_frame("hold 0", STEP_TIMEOUT));
        long frame = demo.status().frames;
        Screen first = take_shot();
        ASSERT_TRUE(demo.stop_at(frame + 1, "hold 0", STEP_TIMEOUT));
        Screen still = take_shot();
        EXPECT_TRUE(first == still) << "a held row drew two different frames";
        ASSERT_TRUE(serve.command_done("key blobs:rot.y 0 0.9 linear", 10));
        ASSERT_TRUE(demo.stop_at(frame + 2, "hold 0", STEP_TIMEOUT));
        editor.row0 = take_shot();
        EXPECT_FALSE(editor.row0 == still) << "the edit did not show in the next frame";
        ASSERT_TRUE(demo.stop_at(frame + 3, "hold 0", STEP_TIMEOUT));
        EXPECT_TRUE(take_shot() == editor.row0) << "the frame after the edit's frame differs from it";
        EXPECT_TRUE(e2e_shows_scene(editor.row0, false));

        // A seek moves the music: the next row reported is the seek's, and the
        // next frame shows another picture. (Row 0 stays held until the seek
        // comes, so that the music cannot run on from there first.)
        ASSERT_TRUE(serve.command_done("seek 40", 10));
        ASSERT_TRUE(demo.stop_at(frame + 4, "hold 0 hold 40", STEP_TIMEOUT));
        EXPECT_FALSE(take_shot() == editor.row0) << "the seek did not move the picture in the next frame";
        demo.control("hold 0 hold 40");
        demo.resume();
        EXPECT_EQ(serve.next_event("row", STEP_TIMEOUT), "row 40");
        ASSERT_TRUE(demo.wait_settled(40, STEP_TIMEOUT));
        ASSERT_TRUE(demo.stop_after_next_frame("hold 40", STEP_TIMEOUT));
        editor.row40 = take_shot();
        EXPECT_TRUE(e2e_shows_scene(editor.row40, false));

        // The music plays on from the seek's row over the switch at row 42: the
        // trithing scene's five tracks are asked for, light-up last.
        demo.control("hold 44");
        demo.resume();
        int last_row = 40;
        for (int i = 8; i < 13; i++)
            EXPECT_EQ(serve.next_event("request", STEP_TIMEOUT), "request " + std::to_string(i) + " " + E2E_TRACK_NAMES[i]);
        ASSERT_TRUE(demo.wait_settled(44, STEP_TIMEOUT));
        // The rows from 40 on only grow, and the trithing tracks were asked for
        // in a frame drawn past the switch. A frame reports its row before it
        // reads the music again to draw, and on a slow frame the music may have
        // crossed the switch in between: so the frame that asked may have
        // reported 41. Every later frame starts past the switch, so the first
        // row reported after the request (or the last one before it, when
        // none follows) must be.
        int row_before_request = -1, row_after_request = -1;
        bool requested = false;
        for (const std::string& e : serve.events()) {
            if (e.compare(0, 10, "request 8 ") == 0) {
                requested = true;
                row_before_request = last_row;
            }
            if (e.compare(0, 4, "row ") != 0 || e == "row 0") continue;
            int row = std::stoi(e.substr(4));
            EXPECT_GE(row, last_row) << "rows reported went back";
            last_row = row;
            if (requested && row_after_request < 0) row_after_request = row;
        }
        EXPECT_EQ(last_row, 44);
        EXPECT_TRUE(requested);
        EXPECT_GE(row_after_request >= 0 ? row_after_request : row_before_request, 42)
            << "the trithing tracks were asked for before the switch (rows " << row_before_request << " before the "
            << "request, " << row_after_request << " after it)";
        ASSERT_TRUE(demo.stop_after_next_frame("hold 44", STEP_TIMEOUT));
        editor.row44 = take_shot();
        EXPECT_TRUE(e2e_shows_scene(editor.row44, true));
        EXPECT_TRUE(e2e_scroller_at(editor.row44, 44 + E2E_HELD_ROW_FRACTION));

        // Save: thirteen files, each with the keys the editor holds.
        demo.control("hold 44");
        demo.resume();
        ASSERT_TRUE(serve.command_done("save", 10));
        std::map<std::string, std::vector<FileKey>> keys = saved_keys();
        for (const char* name : E2E_TRACK_NAMES)
            EXPECT_TRUE(e2e_wait_file(dir + "/" + e2e_track_file_name(name), e2e_track_file(keys[name]), STEP_TIMEOUT))
                << name;

        demo.press_escape();
        ProcessResult r = demo.finish(STEP_TIMEOUT);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("could not connect"), std::string::npos) << r.err;
        EXPECT_FALSE(serve.next_event("disconnected", 10).empty());
        serve.finish(10);
    }

    {
        SCOPED_TRACE("file mode, from the saved files");
        DemoRun demo;
        ASSERT_TRUE(demo.start(dir, "hold 0"));
        ASSERT_TRUE(demo.wait_settled(0, STEP_TIMEOUT));
        ASSERT_TRUE(demo.stop_after_next_frame("hold 0", STEP_TIMEOUT));
        files.row0 = take_shot();
        demo.control("jump 40");
        demo.resume();
        ASSERT_TRUE(demo.wait_settled(40, STEP_TIMEOUT));
        ASSERT_TRUE(demo.stop_after_next_frame("jump 40", STEP_TIMEOUT));
        files.row40 = take_shot();
        demo.control("jump 44");
        demo.resume();
        ASSERT_TRUE(demo.wait_settled(44, STEP_TIMEOUT));
        ASSERT_TRUE(demo.stop_after_next_frame("jump 44", STEP_TIMEOUT));
        files.row44 = take_shot();

        demo.press_escape();
        ProcessResult r = demo.finish(STEP_TIMEOUT);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Started in client mode, but could not connect to editor!\nSwitching to non-client mode.\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("refused"), std::string::npos) << r.err;
    }

    // The scenes on each side of the switch, the scroller, and the same pixels as the editor's frames.
    EXPECT_TRUE(e2e_shows_scene(files.row40, false));
    EXPECT_TRUE(e2e_shows_scene(files.row44, true));
    EXPECT_TRUE(e2e_scroller_at(files.row44, 44 + E2E_HELD_ROW_FRACTION));
    EXPECT_TRUE(files.row0 == editor.row0) << "row 0 differs between editor and file mode";
    EXPECT_TRUE(files.row40 == editor.row40) << "row 40 differs between editor and file mode";
    EXPECT_TRUE(files.row44 == editor.row44) << "row 44 differs between editor and file mode";
    if (::testing::Test::HasFailure() || getenv("E2E_SHOT_DIR")) {
        std::string to = getenv("E2E_SHOT_DIR") ? getenv("E2E_SHOT_DIR") : dir;
        e2e_save_screen(editor.row0, to + "/editor-row0.ppm");
        e2e_save_screen(editor.row40, to + "/editor-row40.ppm");
        e2e_save_screen(editor.row44, to + "/editor-row44.ppm");
        e2e_save_screen(files.row0, to + "/files-row0.ppm");
        e2e_save_screen(files.row40, to + "/files-row40.ppm");
        e2e_save_screen(files.row44, to + "/files-row44.ppm");
    }
}
