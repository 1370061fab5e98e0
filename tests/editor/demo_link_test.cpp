// The editor's session against the real demo executable (under the tests' X
// display, with the frame probe holding the music where the test wants it):
// the demo's requests mapped to the document, the keys it was sent, an edit
// and its undo reaching it, play and pause, a seek while paused, and a
// restarted demo reconnecting. What the demo holds is read from what its
// save (the editor's write command) writes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "editor/view/session.h"
#include "sync/device.h"
#include "tests/e2e/e2e_support.h"

namespace {

// Generous: a loaded machine starts the demo and draws its frames slowly.
const double STEP_TIMEOUT = 90;

double clock_now(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the session's frames until done holds; false on time-out.
bool pump_until(Session* s, const std::function<bool()>& done, double timeout) {
    double deadline = clock_now() + timeout;
    while (clock_now() < deadline) {
        session_update(s, clock_now());
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs the session's frames for a while.
void pump_for(Session* s, double seconds) {
    pump_until(s, [] { return false; }, seconds);
}

// The track file the demo writes for a track of the document.
std::string expected_file(const Session* s, const std::string& name) {
    std::vector<FileKey> keys;
    int t = doc_find_track(&s->doc, name);
    if (t >= 0)
        for (const TrackKey& k : s->doc.tracks[(size_t)t].keys) keys.push_back(FileKey{k.row, k.value, k.type});
    return e2e_track_file(keys);
}

// Asks the demo to save, and waits until every file it writes holds the document's keys.
void expect_demo_holds_document(Session* s, const std::string& dir, int tracks) {
    session_demo_write_files(s);
    for (int i = 0; i < tracks; i++) {
        std::string name = E2E_TRACK_NAMES[i];
        std::string path = dir + "/" + e2e_track_file_name(name);
        std::string bytes = expected_file(s, name);
        EXPECT_TRUE(pump_until(s, [&] { return read_file(path) == bytes; }, STEP_TIMEOUT)) << name;
    }
}

// The show's start, with two of the blobs tracks missing and keys that differ from row to row.
const char* const DOCUMENT =
    "# the editor's test show\n"
    "track global:switch\n0 0 step\n"
    "track blobs:rot.x\n0 0.35 linear\n16 0.5 smooth\n"
    "track blobs:rot.y\n0 0.3 linear\n64 1.0 linear\n"
    "track blobs:blob1.t\n"
    "track blobs:blob2.t\n0 2.1 smooth\n"
    "track blobs:radius\n0 2.5 linear\n";

}  // namespace

TEST(EditorAndDemo, RequestsKeysEditsUndoPlayPauseSeekAndReconnection) {
    std::string dir = e2e_run_dir("editor-and-demo");
    ASSERT_FALSE(dir.empty());
    std::string doc_path = dir + "/show.tracks";
    ASSERT_TRUE(write_file(doc_path, DOCUMENT));
    SessionOptions options;
    options.port = EDITOR_PORT;
    options.doc_path = doc_path;
    Session s;
    session_init(&s, options, clock_now());
    ASSERT_EQ(s.link.state, LINK_LISTENING) << s.link.message;

    {
        SCOPED_TRACE("first demo");
        DemoRun demo;
        ASSERT_TRUE(demo.start(dir, "hold 0"));
        // The blobs scene's seven tracks and the switch; the two the document lacks are added in request order.
        ASSERT_TRUE(pump_until(&s, [&] { return s.demo_tracks.size() >= 8; }, STEP_TIMEOUT)) << s.link.message;
        std::vector<std::string> names;
        for (const DocTrack& t : s.doc.tracks) names.push_back(t.name);
        EXPECT_EQ(names, (std::vector<std::string>{"global:switch", "blobs:rot.x", "blobs:rot.y", "blobs:blob1.t",
                                                   "blobs:blob2.t", "blobs:radius", "blobs:rot.z", "blobs:blob3.t"}));
        for (int i = 0; i < 8; i++) EXPECT_EQ(s.doc.tracks[(size_t)s.demo_tracks[(size_t)i]].name, E2E_TRACK_NAMES[i]);
        ASSERT_TRUE(demo.wait_settled(0, STEP_TIMEOUT));
        expect_demo_holds_document(&s, dir, 8);

        // An edit reaches the demo, and so does its undo.
        session_goto_cell(&s, doc_find_track(&s.doc, "blobs:rot.y"), 32, false);
        for (char c : std::string("0.75")) session_type(&s, c);
        session_enter(&s);
        session_goto_cell(&s, doc_find_track(&s.doc, "blobs:rot.x"), 16, false);
        session_delete(&s);
        expect_demo_holds_document(&s, dir, 8);
        EXPECT_EQ(read_file(dir + "/" + e2e_track_file_name("blobs:rot.y")),
                  e2e_track_file({{0, 0.3f, KEY_TYPE_LINEAR}, {32, 0.75f, KEY_TYPE_LINEAR}, {64, 1.0f, KEY_TYPE_LINEAR}}));
        session_undo(&s);
        session_undo(&s);
        expect_demo_holds_document(&s, dir, 8);
        EXPECT_EQ(read_file(dir + "/" + e2e_track_file_name("blobs:rot.x")),
                  e2e_track_file({{0, 0.35f, KEY_TYPE_LINEAR}, {16, 0.5f, KEY_TYPE_SMOOTH}}));

        // Paused, the cursor seeks the demo; played again, it reports the row it was sent to.
        session_toggle_play(&s);
        demo.control("hold 0 hold 24");
        session_goto_row(&s, 24, false);
        session_toggle_play(&s);
        ASSERT_TRUE(pump_until(&s, [&] { return s.have_demo_row && s.demo_row == 24; }, STEP_TIMEOUT));
        EXPECT_EQ(s.doc.cursor.row, 24) << "the cursor follows the playing demo";

        // Playing, the rows go on; paused, they stop where they are.
        demo.control("hold 200");
        ASSERT_TRUE(pump_until(&s, [&] { return s.demo_row >= 27; }, STEP_TIMEOUT));
        session_toggle_play(&s);
        pump_for(&s, 0.5);
        int32_t paused_at = s.demo_row;
        pump_for(&s, 2.0);
        EXPECT_EQ(s.demo_row, paused_at) << "rows came while paused";
        session_toggle_play(&s);
        EXPECT_TRUE(pump_until(&s, [&] { return s.demo_row > paused_at + 1; }, STEP_TIMEOUT));

        demo.press_escape();
        ProcessResult r = demo.finish(STEP_TIMEOUT);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(pump_until(&s, [&] { return s.link.state == LINK_LISTENING; }, STEP_TIMEOUT));
        EXPECT_TRUE(s.demo_tracks.empty());
        EXPECT_EQ(session_status(&s).compare(0, 9, "demo gone"), 0) << session_status(&s);
    }
    {
        SCOPED_TRACE("restarted demo");
        // Changed while no demo is there: the new demo gets it on its requests.
        session_goto_cell(&s, doc_find_track(&s.doc, "blobs:rot.z"), 8, false);
        session_type(&s, '2');
        session_enter(&s);
        // It starts at row 0 and is sent to the cursor's row, where the editor stays.
        DemoRun demo;
        ASSERT_TRUE(demo.start(dir, "hold 8"));
        ASSERT_TRUE(pump_until(&s, [&] { return s.demo_tracks.size() >= 8; }, STEP_TIMEOUT)) << s.link.message;
        EXPECT_EQ(s.doc.tracks.size(), 8u) << "known names add nothing";
        ASSERT_TRUE(demo.wait_settled(8, STEP_TIMEOUT));
        EXPECT_EQ(s.doc.cursor.row, 8);
        expect_demo_holds_document(&s, dir, 8);
        EXPECT_EQ(read_file(dir + "/" + e2e_track_file_name("blobs:rot.z")), e2e_track_file({{8, 2.0f, KEY_TYPE_STEP}}));
        demo.press_escape();
        EXPECT_EQ(demo.finish(STEP_TIMEOUT).status, 0);
    }
    session_free(&s);
}
