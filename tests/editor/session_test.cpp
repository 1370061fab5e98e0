// The session against a scripted demo on a loopback socket: track requests
// mapped to the document (new names added in request order), keys sent on
// request, edits with their undo and redo sent as they happen, seeks only
// while paused, the row followed while playing, a demo that goes; and the
// recovery copy, a malformed document at start and the status line. Then what
// keeps work from being lost (the questions before a save, recovery copies and
// their writers, a refused show, a flooding demo, track files newer than the
// text, saves through a link), the demo kept at the cursor (undo, redo, open, a
// reconnection, typing), refused typing, notices, and when the window draws.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/document/operations.h"
#include "editor/view/session.h"
#include "editor/view/view.h"
#include "editor/view/session_ops.h"
#include "editor/view/session_settings.h"
#include "music/row_clock.h"
#include "sync/editor_messages.h"
#include "sync/editor_protocol.h"
#include "sync/net.h"
#include "tests/support/process.h"

namespace {

double clock_now(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string u32(uint32_t v) {
    uint32_t n = htonl(v);
    return std::string((const char*)&n, 4);
}

// Lets the session run its frames for a short while.
void pump(Session* s) {
    for (int i = 0; i < 20; i++) {
        session_update(s, clock_now());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The demo's side, as bytes on a socket.
struct FakeDemo {
    int fd = -1;
    ~FakeDemo() { net_close(fd); }
    bool connect_to(unsigned port) {
        NetAddress a;
        if (net_resolve("127.0.0.1", port, &a, 1) != 1) return false;
        fd = net_open_stream(a.family);
        return fd >= 0 && net_connect(fd, &a) == 0;
    }
    void send_bytes(const std::string& bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size()); }
    void request(const std::string& name) { send_bytes(std::string(1, (char)CMD_TRACK_REQUEST) + u32((uint32_t)name.size()) + name); }
    void report_row(int32_t row) { send_bytes(std::string(1, (char)CMD_ROW) + u32((uint32_t)row)); }
    // Everything the editor sent that has arrived within a short while.
    std::string drain(Session* s) {
        std::string out;
        for (int i = 0; i < 20; i++) {
            session_update(s, clock_now());
            char buffer[4096];
            ssize_t n;
            while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) out.append(buffer, (size_t)n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }
};

std::string put(int32_t index, int32_t row, float value, KeyType type) {
    return editor_message_put_key(index, TrackKey{row, value, type});
}

// A session on a free port with the document written to a fresh folder.
struct Fixture {
    Session s;
    std::string dir;
    std::string path;
    Fixture(const std::string& text, const std::string& name = "session") {
        dir = make_temp_dir(name);
        path = dir + "/show.tracks";
        write_file(path, text);
        SessionOptions o;
        o.port = 0;
        o.doc_path = path;
        session_init(&s, o, clock_now());
    }
    ~Fixture() { session_free(&s); }
};

// Lets the recovery copy being written on its thread be done.
void finish_recovery(Session* s, double now) {
    while (s->recovery.thread.joinable()) {
        session_update(s, now);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Lets the time for a recovery copy pass after the last change, from t on, and the copy be written.
void write_recovery(Session* s, double t) {
    session_update(s, t);
    session_update(s, t + SESSION_RECOVERY_DELAY + 0.1);
    finish_recovery(s, t + SESSION_RECOVERY_DELAY + 0.1);
}

// Connects a demo and lets the session greet it.
void greet(Fixture* f, FakeDemo* demo) {
    ASSERT_TRUE(demo->connect_to(f->s.link.port));
    demo->send_bytes(EDITOR_GREETING);
    EXPECT_EQ(demo->drain(&f->s), EDITOR_GREETING_REPLY);
    ASSERT_EQ(f->s.link.state, LINK_CONNECTED);
}

}  // namespace

TEST(Session, AnswersRequestsWithKeysAndAddsTracksItLacksInRequestOrder) {
    Fixture f("track a\n0 1 step\n8 2.5 linear\ntrack b\n4 -1 smooth\n");
    FakeDemo demo;
    greet(&f, &demo);
    demo.request("b");
    demo.request("new:one");
    demo.request("a");
    demo.request("new:two");
    EXPECT_EQ(demo.drain(&f.s), put(0, 4, -1, KEY_TYPE_SMOOTH) + put(2, 0, 1, KEY_TYPE_STEP) + put(2, 8, 2.5f, KEY_TYPE_LINEAR));
    ASSERT_EQ(f.s.doc.tracks.size(), 4u);
    EXPECT_EQ(f.s.doc.tracks[2].name, "new:one");
    EXPECT_EQ(f.s.doc.tracks[3].name, "new:two");
    EXPECT_TRUE(doc_dirty(&f.s.doc)) << "the new tracks are not in the file yet";
    // A name no track file can hold is not served, and takes its index all the same.
    demo.request(std::string(300, 'x'));
    demo.request("a");
    EXPECT_EQ(demo.drain(&f.s), put(5, 0, 1, KEY_TYPE_STEP) + put(5, 8, 2.5f, KEY_TYPE_LINEAR));
    EXPECT_NE(f.s.notice.find("not served"), std::string::npos);
    EXPECT_EQ(f.s.doc.tracks.size(), 4u);
}

TEST(Session, EditsUndoAndRedoReachTheDemoAsTheyHappen) {
    Fixture f("track a\n0 1 step\ntrack b\n4 -1 smooth\n");
    FakeDemo demo;
    greet(&f, &demo);
    demo.request("b");
    demo.request("a");
    demo.drain(&f.s);
    session_goto_cell(&f.s, 0, 16, false);
    for (char c : std::string("-2.5")) session_type(&f.s, c);
    session_enter(&f.s);
    EXPECT_EQ(demo.drain(&f.s), put(1, 16, -2.5f, KEY_TYPE_STEP));
    session_goto_cell(&f.s, 1, 4, false);
    session_cycle_type(&f.s);
    EXPECT_EQ(demo.drain(&f.s), put(0, 4, -1, KEY_TYPE_RAMP));
    session_undo(&f.s);
    EXPECT_EQ(demo.drain(&f.s), put(0, 4, -1, KEY_TYPE_SMOOTH));
    session_undo(&f.s);
    EXPECT_EQ(demo.drain(&f.s), editor_message_remove_key(1, 16));
    session_redo(&f.s);
    EXPECT_EQ(demo.drain(&f.s), put(1, 16, -2.5f, KEY_TYPE_STEP));
    // A command in the same frame as an edit reaches the demo after the edit.
    session_type(&f.s, '5');
    session_enter(&f.s);
    session_demo_write_files(&f.s);
    EXPECT_EQ(demo.drain(&f.s), put(1, 16, 5, KEY_TYPE_STEP) + editor_message_write_files());
    // Typing that is no number sets nothing.
    session_type(&f.s, '-');
    session_type(&f.s, '.');
    session_enter(&f.s);
    EXPECT_EQ(demo.drain(&f.s), "");
    EXPECT_EQ(f.s.notice, "'-.' is not a number");
    // Escape throws the typed value away.
    session_type(&f.s, '7');
    session_escape(&f.s);
    EXPECT_FALSE(f.s.editing);
    EXPECT_EQ(demo.drain(&f.s), "");
}

TEST(Session, SeeksOnlyWhilePausedAndFollowsTheRowWhilePlaying) {
    Fixture f("track a\n0 1 step\n");
    FakeDemo demo;
    greet(&f, &demo);
    demo.request("a");
    demo.drain(&f.s);
    EXPECT_TRUE(f.s.playing) << "a new demo plays";
    // Playing: the demo's rows move the cursor, and moving it sends nothing.
    demo.report_row(37);
    demo.drain(&f.s);
    EXPECT_EQ(f.s.doc.cursor.row, 37);
    EXPECT_EQ(f.s.demo_row, 37);
    session_move(&f.s, 0, 1, false);
    EXPECT_EQ(demo.drain(&f.s), "");
    // Paused: every move of the cursor seeks.
    session_toggle_play(&f.s);
    EXPECT_EQ(demo.drain(&f.s), editor_message_play_state(true));
    EXPECT_FALSE(f.s.playing);
    session_move(&f.s, 0, 8, false);
    session_home(&f.s, false);
    EXPECT_EQ(demo.drain(&f.s), editor_message_seek(46) + editor_message_seek(0));
    EXPECT_EQ(f.s.demo_row, 0);
    session_move(&f.s, 1, 0, false);
    EXPECT_EQ(demo.drain(&f.s), "") << "the row did not change";
    session_toggle_play(&f.s);
    session_demo_write_files(&f.s);
    EXPECT_EQ(demo.drain(&f.s), editor_message_play_state(false) + editor_message_write_files());
    EXPECT_EQ(session_status(&f.s), "demo connected | row 0 | playing | show.tracks | a");
}

TEST(Session, ADemoThatGoesLeavesTheDocumentAndSaysSo) {
    Fixture f("track a\n0 1 step\n");
    {
        FakeDemo demo;
        greet(&f, &demo);
        demo.request("a");
        demo.request("asked:for");
        demo.drain(&f.s);
    }
    pump(&f.s);
    EXPECT_EQ(f.s.link.state, LINK_LISTENING);
    EXPECT_EQ(f.s.doc.tracks.size(), 2u);
    EXPECT_EQ(f.s.doc.tracks[0].keys.size(), 1u);
    std::string port = std::to_string(f.s.link.port);
    EXPECT_EQ(session_status(&f.s), "demo gone; listening on port " + port + " | show.tracks * | a");
    session_toggle_play(&f.s);
    EXPECT_EQ(f.s.notice, "no demo connected");
}

TEST(Session, RecoveryCopyFollowsUnsavedWorkAndIsOfferedAtTheNextStart) {
    std::string dir;
    std::string path;
    {
        Fixture f("track a\n0 1 step  # first\n", "session-recovery");
        dir = f.dir;
        path = f.path;
        std::string recovery = path + ".recovery";
        double t = clock_now();
        session_goto_cell(&f.s, 0, 4, false);
        session_type(&f.s, '3');
        session_enter(&f.s);
        session_update(&f.s, t);
        EXPECT_NE(access(recovery.c_str(), F_OK), 0) << "not at once";
        session_update(&f.s, t + SESSION_RECOVERY_DELAY + 0.1);
        finish_recovery(&f.s, t + SESSION_RECOVERY_DELAY + 0.1);
        EXPECT_EQ(read_file(recovery), doc_text(&f.s.doc));
        // Saved: the copy goes. Changed again and kept a while: it is back.
        ASSERT_TRUE(session_save(&f.s, ""));
        EXPECT_NE(access(recovery.c_str(), F_OK), 0);
        session_goto_cell(&f.s, 0, 8, false);
        session_type(&f.s, '5');
        session_enter(&f.s);
        session_update(&f.s, t + 10);
        session_update(&f.s, t + 10 + SESSION_RECOVERY_DELAY);
        finish_recovery(&f.s, t + 10 + SESSION_RECOVERY_DELAY);
        EXPECT_EQ(read_file(recovery), "track a\n0 1 step  # first\n4 3 step\n8 5 step\n");
        // The editor is killed here: the recovery copy stays. (The fixture's end is an orderly close.)
        EXPECT_TRUE(doc_dirty(&f.s.doc));
    }
    SessionOptions o;
    o.port = 0;
    o.doc_path = path;
    Session s;
    session_init(&s, o, clock_now());
    EXPECT_EQ(s.recovery_offer, "track a\n0 1 step  # first\n4 3 step\n8 5 step\n");
    EXPECT_EQ(s.doc.tracks[0].keys.size(), 2u) << "the file as saved, until the copy is taken";
    session_restore_recovery(&s);
    EXPECT_EQ(s.doc.tracks[0].keys.size(), 3u);
    EXPECT_TRUE(doc_dirty(&s.doc));
    EXPECT_EQ(doc_text(&s.doc), "track a\n0 1 step  # first\n4 3 step\n8 5 step\n");
    session_undo(&s);
    EXPECT_FALSE(doc_dirty(&s.doc)) << "restoring is one step of the history";
    session_redo(&s);
    session_discard_recovery(&s);
    EXPECT_NE(access((path + ".recovery").c_str(), F_OK), 0);
    session_free(&s);
}

TEST(Session, AMalformedDocumentIsToldWithFileAndLineAndLeftAlone) {
    Fixture f("track a\n0 1 step\n5 x step\n", "session-bad");
    EXPECT_EQ(f.s.error, f.path + ":3: value 'x' is not a number a float can hold");
    EXPECT_TRUE(f.s.doc.tracks.empty());
    EXPECT_TRUE(f.s.doc.path.empty()) << "a save must not overwrite the file it could not read";
    EXPECT_EQ(read_file(f.path), "track a\n0 1 step\n5 x step\n");
    // Opening it again from a good document changes nothing either.
    std::string good = f.dir + "/good.tracks";
    write_file(good, "track g\n1 1 linear\n");
    ASSERT_TRUE(session_open(&f.s, good));
    f.s.error.clear();
    EXPECT_FALSE(session_open(&f.s, f.path));
    EXPECT_EQ(f.s.doc.path, good);
    EXPECT_EQ(f.s.doc.tracks[0].name, "g");
    EXPECT_EQ(session_title(&f.s), "good.tracks - sync-editor");
}

// The view settings tests change are kept in a folder of the tests' own, not the user's.
static const bool TEST_STATE_HOME = setenv("XDG_STATE_HOME", make_temp_dir("session-state").c_str(), 1) == 0;

TEST(SessionGettingAround, PhrasesRowsAndMarkersMoveTheCursorAndThePausedDemo) {
    struct {
        int32_t row;
        int direction;
        int32_t to;
    } phrases[] = {{0, -1, 0}, {5, -1, 0}, {32, -1, 0}, {33, -1, 32}, {0, 1, 32}, {31, 1, 32}, {INT32_MAX - 3, 1, INT32_MAX}};
    Session s;
    session_clear(&s);
    std::string error;
    ASSERT_TRUE(doc_open_text(&s.doc, "track a\n0 1 step\n", "t", &error));
    for (auto& p : phrases) {
        session_goto_row(&s, p.row, false);
        session_phrase_jump(&s, p.direction, false);
        EXPECT_EQ(s.doc.cursor.row, p.to) << p.row << " " << p.direction;
    }
    session_free(&s);

    Fixture f("marker 64 drop\nmarker 200 end\ntrack a\n0 1 step\n");
    FakeDemo demo;
    greet(&f, &demo);
    demo.request("a");
    session_toggle_play(&f.s);
    demo.drain(&f.s);
    EXPECT_TRUE(session_goto_typed_row(&f.s, " 1000 "));
    EXPECT_FALSE(session_goto_typed_row(&f.s, "12x"));
    EXPECT_FALSE(session_goto_typed_row(&f.s, "2147483648"));
    EXPECT_FALSE(session_goto_typed_row(&f.s, "-1"));
    EXPECT_EQ(f.s.doc.cursor.row, 1000);
    session_phrase_jump(&f.s, -1, false);
    session_marker_jump(&f.s, -1);
    session_marker_jump(&f.s, -1);
    EXPECT_EQ(demo.drain(&f.s), editor_message_seek(1000) + editor_message_seek(992) + editor_message_seek(200) +
                                    editor_message_seek(64));
    session_marker_jump(&f.s, -1);
    EXPECT_EQ(f.s.notice, "no marker before this row");
    EXPECT_EQ(session_status(&f.s), "demo connected | row 64 | paused | show.tracks | marker drop | a");
    // Ctrl+T's search: any case, any part, in the document's order; a folded group opens.
    Session& s2 = f.s;
    doc_track_for_name(&s2.doc, "cam:Pos.X");
    doc_track_for_name(&s2.doc, "cam:pos.y");
    EXPECT_EQ(session_find_tracks(&s2, "POS"), (std::vector<int>{1, 2}));
    EXPECT_EQ(session_find_tracks(&s2, "zzz"), std::vector<int>{});
    session_toggle_fold(&s2, "cam");
    session_goto_track(&s2, 2);
    EXPECT_EQ(s2.doc.cursor.track, 2);
    EXPECT_FALSE(session_is_folded(&s2, "cam"));
}

TEST(SessionShaping, EditStepNudgeRunsAndRowInsertsReachTheDemoAsBatches) {
    Fixture f("marker 8 verse\ntrack a\n0 1 step\n8 2 linear\ntrack b\n4 5 step\n");
    FakeDemo demo;
    greet(&f, &demo);
    demo.request("a");
    demo.request("b");
    demo.drain(&f.s);
    session_change_edit_step(&f.s, 2);
    session_goto_cell(&f.s, 0, 2, false);
    session_type(&f.s, '3');
    session_enter(&f.s);
    EXPECT_EQ(f.s.doc.cursor.row, 4) << "down by the edit step";
    session_type(&f.s, 'x');
    session_type(&f.s, '-');
    session_enter(&f.s);
    EXPECT_EQ(f.s.doc.cursor.row, 4) << "a refused value does not move the cursor";
    demo.drain(&f.s);
    // Three nudges of the key at row 8: each reaches the demo at once, and one undo takes them all back.
    session_goto_cell(&f.s, 0, 8, false);
    session_nudge(&f.s, 0.1);
    EXPECT_EQ(demo.drain(&f.s), put(0, 8, 2.1f, KEY_TYPE_LINEAR));
    session_nudge(&f.s, 1);
    session_nudge(&f.s, 0.01);
    EXPECT_EQ(demo.drain(&f.s), put(0, 8, 3.1f, KEY_TYPE_LINEAR) + put(0, 8, 3.11f, KEY_TYPE_LINEAR));
    session_undo(&f.s);
    EXPECT_EQ(demo.drain(&f.s), put(0, 8, 2, KEY_TYPE_LINEAR));
    // Moving away ends the run.
    session_redo(&f.s);
    session_move(&f.s, 0, 1, false);
    session_move(&f.s, 0, -1, false);
    session_nudge(&f.s, 1);
    EXPECT_EQ(f.s.doc.done, 3u);
    demo.drain(&f.s);
    // Shift+Insert at row 2: every track and the marker move down a row, in one batch and one step.
    session_goto_cell(&f.s, 1, 2, false);
    size_t done = f.s.doc.done;
    session_insert_rows(&f.s, true);
    EXPECT_EQ(f.s.doc.done, done + 1);
    EXPECT_EQ(demo.drain(&f.s), editor_message_remove_key(0, 2) + put(0, 3, 3, KEY_TYPE_STEP) +
                                    editor_message_remove_key(0, 8) + put(0, 9, 4.11f, KEY_TYPE_LINEAR) +
                                    editor_message_remove_key(1, 4) + put(1, 5, 5, KEY_TYPE_STEP));
    EXPECT_EQ(doc_marker_beside(&f.s.doc, 0, 1), 9);
}

TEST(SessionLoop, APlayingDemoPastTheLoopsEndIsSoughtBackOnce) {
    Fixture f("track a\n0 1 step\n");
    FakeDemo demo;
    greet(&f, &demo);
    demo.request("a");
    demo.drain(&f.s);
    session_goto_cell(&f.s, 0, 8, false);
    session_goto_cell(&f.s, 0, 15, true);
    session_toggle_loop(&f.s);
    EXPECT_EQ(f.s.loop_row0, 8);
    EXPECT_EQ(f.s.loop_row1, 15);
    demo.report_row(12);
    demo.report_row(15);
    EXPECT_EQ(demo.drain(&f.s), "");
    demo.report_row(16);
    demo.report_row(17);  // sent before the demo took the seek
    EXPECT_EQ(demo.drain(&f.s), editor_message_seek(8));
    demo.report_row(8);
    demo.report_row(16);
    EXPECT_EQ(demo.drain(&f.s), editor_message_seek(8));
    EXPECT_NE(session_status(&f.s).find("loop 8-15"), std::string::npos);
    session_toggle_loop(&f.s);
    demo.report_row(40);
    EXPECT_EQ(demo.drain(&f.s), "");
    // With no selection, the loop is the rows between the markers around the cursor.
    doc_set_marker(&f.s.doc, 32, "a");
    doc_set_marker(&f.s.doc, 64, "b");
    session_goto_row(&f.s, 40, false);
    session_toggle_loop(&f.s);
    EXPECT_EQ(f.s.loop_row0, 32);
    EXPECT_EQ(f.s.loop_row1, 63);
}

TEST(SessionRepeat, TheSelectionToItsPhrasesEndOrTheLastOneDownToTheCursor) {
    Session s;
    session_clear(&s);
    std::string error;
    ASSERT_TRUE(doc_open_text(&s.doc, "track a\n0 1 step\n2 2 linear\n", "t", &error));
    s.rows_per_phrase = 8;
    session_repeat(&s);
    EXPECT_EQ(s.notice, "select the rows to repeat first");
    session_goto_cell(&s, 0, 0, false);
    session_goto_cell(&s, 0, 3, true);
    session_repeat(&s);
    EXPECT_EQ(s.doc.tracks[0].keys.size(), 4u) << "rows 4..7";
    session_goto_cell(&s, 0, 13, false);
    session_repeat(&s);
    std::vector<int32_t> rows;
    for (const TrackKey& k : s.doc.tracks[0].keys) rows.push_back(k.row);
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 2, 4, 6, 8, 10, 12}));
    session_free(&s);
}

TEST(SessionSettings, ViewSettingsAreKeptPerDocumentOutsideItsFile) {
    ASSERT_TRUE(TEST_STATE_HOME);
    std::string state = getenv("XDG_STATE_HOME");
    std::string path;
    {
        Fixture f("track cam:x\n0 1 step\ntrack blobs:y\n0 1 step\n", "session-settings");
        path = f.path;
        f.s.rows_per_beat = 3;
        f.s.rows_per_phrase = 48;
        f.s.follow = false;
        session_change_edit_step(&f.s, 2);
        session_toggle_fold(&f.s, "cam");
        session_set_column_width(&f.s, "blobs:y", 130);
    }
    EXPECT_EQ(read_file(path), "track cam:x\n0 1 step\ntrack blobs:y\n0 1 step\n") << "the tracks file is left alone";
    std::string kept = session_settings_path(path);
    EXPECT_EQ(kept.rfind(state + "/sync-editor/show.tracks-", 0), 0u) << kept;
    SessionOptions o;
    o.port = 0;
    o.doc_path = path;
    Session s;
    session_init(&s, o, clock_now());
    EXPECT_EQ(s.rows_per_beat, 3);
    EXPECT_EQ(s.rows_per_phrase, 48);
    EXPECT_EQ(s.edit_step, 2);
    EXPECT_FALSE(s.follow);
    EXPECT_TRUE(session_is_folded(&s, "cam"));
    EXPECT_EQ(s.doc.cursor.track, 1) << "the cursor is not left in a folded group";
    EXPECT_EQ(session_column_width(&s, "blobs:y", 84), 130);
    EXPECT_EQ(session_column_width(&s, "cam:x", 84), 84);
    session_free(&s);
    // Another document of the same name elsewhere has settings of its own; bad lines are left alone.
    EXPECT_NE(session_settings_path(make_temp_dir("session-other") + "/show.tracks"), kept);
    Session t;
    session_clear(&t);
    session_settings_apply(&t, "rows_per_beat 0\nbeats_per_bar x\nedit_step 65\nfold\nrows_per_phrase 16\n"
                               "width:a 9999\nwidth:b\\x2 100\nwidth:c\\x20d 120\n");
    EXPECT_EQ(session_column_width(&t, "a", 84), 84);
    EXPECT_EQ(session_column_width(&t, "c d", 84), 120);
    EXPECT_EQ(t.column_widths.size(), 1u);
    EXPECT_EQ(t.rows_per_beat, SESSION_DEFAULT_ROWS_PER_BEAT);
    EXPECT_EQ(t.beats_per_bar, SESSION_DEFAULT_BEATS_PER_BAR);
    EXPECT_EQ(t.edit_step, SESSION_DEFAULT_EDIT_STEP);
    EXPECT_EQ(t.rows_per_phrase, 16);
    EXPECT_EQ(session_settings_path(""), "") << "an untitled document has none";
}

TEST(SessionHearing, AMoveWhilePausedPlaysItsRowForAMomentFromTheEditor) {
    std::string dir = make_temp_dir("session-hear");
    ASSERT_TRUE(write_file(dir + "/show.tracks", "track a\n0 1 step\n"));
    SessionOptions o;
    o.port = 0;
    o.doc_path = dir + "/show.tracks";
    o.music_path = std::string(DEMO_BINARY_DIR) + "/fixtures/editor_hits.it";
    Session s;
    session_init(&s, o, clock_now());
    // No demo: a move plays the row (silently on a machine without a device, but playing all the same).
    session_goto_row(&s, 16, false);
    ASSERT_NE(s.preview.handle, 0u);
    EXPECT_TRUE(preview_playing(&s.preview));
    EXPECT_NEAR(row_from_position(music_get_position(s.preview.handle, MUSIC_POS_ORDER)), 16.0, 2.0);
    session_update(&s, clock_now() + PREVIEW_SECONDS + 0.05);
    EXPECT_FALSE(preview_playing(&s.preview)) << "cut after its moment";
    // Turned off, or past the module's end: nothing plays.
    s.hear_rows = false;
    session_goto_row(&s, 8, false);
    EXPECT_FALSE(preview_playing(&s.preview));
    s.hear_rows = true;
    session_goto_row(&s, 1000000, false);
    EXPECT_FALSE(preview_playing(&s.preview));
    session_free(&s);
}

namespace {

// A session on a document of no file, on a free port.
void init_untitled(Session* s) {
    SessionOptions o;
    o.port = 0;
    session_init(s, o, clock_now());
}

void type_value(Session* s, const std::string& text) {
    for (char c : text) session_type(s, c);
    session_enter(s);
}

// Greets as a demo and checks what the editor answers first.
void greet_expecting(Fixture* f, FakeDemo* demo, const std::string& answer) {
    ASSERT_TRUE(demo->connect_to(f->s.link.port));
    demo->send_bytes(EDITOR_GREETING);
    EXPECT_EQ(demo->drain(&f->s), EDITOR_GREETING_REPLY + answer);
    ASSERT_EQ(f->s.link.state, LINK_CONNECTED);
}

}  // namespace

TEST(SessionFiles, ASaveOverAnotherFileOrOverOneChangedOnDiskAsksFirst) {
    std::string dir = make_temp_dir("session-ask");
    std::string other = dir + "/show.tracks";
    ASSERT_TRUE(write_file(other, "track x\n0 9 step\n"));
    Session s;
    init_untitled(&s);
    doc_set_cursor(&s.doc, DocCell{doc_track_for_name(&s.doc, "a"), 0}, false);
    type_value(&s, "1");
    // Untitled, saved where a file stands: a question, and nothing written until it is answered.
    EXPECT_FALSE(session_save(&s, other));
    EXPECT_EQ(s.question, SESSION_QUESTION_REPLACE);
    EXPECT_TRUE(s.error.empty());
    EXPECT_NE(session_question_text(&s).find("already exists"), std::string::npos);
    EXPECT_FALSE(session_answer(&s, SESSION_ANSWER_CANCEL));
    EXPECT_EQ(read_file(other), "track x\n0 9 step\n");
    EXPECT_TRUE(doc_dirty(&s.doc));
    EXPECT_FALSE(session_save(&s, other));
    EXPECT_TRUE(session_answer(&s, SESSION_ANSWER_WRITE));
    EXPECT_EQ(read_file(other), "track a\n0        1              step\n");
    EXPECT_FALSE(doc_dirty(&s.doc));
    // Its own file again, by its name or another: no question.
    type_value(&s, "2");
    EXPECT_TRUE(session_save(&s, ""));
    EXPECT_TRUE(session_save(&s, dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/show.tracks"));
    // Rewritten with the same bytes (a checkout of the same text): still no question.
    std::string saved = read_file(other);
    ASSERT_TRUE(write_file(other, saved));
    session_check_file(&s);
    EXPECT_EQ(s.question, SESSION_QUESTION_NONE);
    type_value(&s, "3");
    EXPECT_TRUE(session_save(&s, ""));
    // Changed by someone else: noticed when the window gets the focus back, and at the save.
    ASSERT_TRUE(write_file(other, "track a\n0 7 step  # by hand\n8 8 linear\n"));
    session_check_file(&s);
    EXPECT_EQ(s.question, SESSION_QUESTION_CHANGED);
    EXPECT_FALSE(session_answer(&s, SESSION_ANSWER_CANCEL));
    type_value(&s, "4");
    EXPECT_FALSE(session_save(&s, ""));
    EXPECT_EQ(s.question, SESSION_QUESTION_CHANGED);
    EXPECT_EQ(read_file(other), "track a\n0 7 step  # by hand\n8 8 linear\n");
    // Reloaded: the file's keys, unchanged; undo brings back the edit it replaced.
    EXPECT_FALSE(session_answer(&s, SESSION_ANSWER_RELOAD));
    ASSERT_EQ(s.doc.tracks[0].keys.size(), 2u);
    EXPECT_FALSE(doc_dirty(&s.doc));
    EXPECT_EQ(doc_text(&s.doc), read_file(other));
    session_undo(&s);
    EXPECT_EQ(s.doc.tracks[0].keys.size(), 1u);
    EXPECT_EQ(s.doc.tracks[0].keys[0].value, 4.0f);
    EXPECT_TRUE(doc_dirty(&s.doc));
    // Or overwritten, when that is the answer.
    ASSERT_TRUE(write_file(other, "track a\n0 6 step\n"));
    EXPECT_FALSE(session_save(&s, ""));
    EXPECT_TRUE(session_answer(&s, SESSION_ANSWER_WRITE));
    EXPECT_EQ(read_file(other), "track a\n0 4 step  # by hand\n") << "the lines of the file reloaded";
    session_free(&s);
}

TEST(SessionFiles, RecoveryCopiesAreRemovedOnlyByTheEditorThatWroteThem) {
    Fixture a("track a\n0 1 step\n", "session-two");
    std::string recovery = a.path + ".recovery";
    SessionOptions o;
    o.port = 0;
    o.doc_path = a.path;
    Session idle, other;
    session_init(&idle, o, clock_now());
    session_init(&other, o, clock_now());
    double t = clock_now();
    session_goto_cell(&a.s, 0, 4, false);
    type_value(&a.s, "3");
    write_recovery(&a.s, t);
    std::string mine = read_file(recovery);
    ASSERT_NE(mine, "");
    // The editor that changed nothing quits: the other's copy stays.
    session_free(&idle);
    EXPECT_EQ(read_file(recovery), mine);
    // A third writes its own copy over it; the first saves: the newer copy is not the first's to remove.
    session_goto_cell(&other, 0, 8, false);
    type_value(&other, "5");
    write_recovery(&other, t);
    std::string newer = read_file(recovery);
    ASSERT_NE(newer, mine);
    ASSERT_TRUE(session_save(&a.s, ""));
    EXPECT_EQ(read_file(recovery), newer);
    // Its writer saves (over the file the first changed, when asked) and takes it away.
    EXPECT_FALSE(session_save(&other, ""));
    EXPECT_TRUE(session_answer(&other, SESSION_ANSWER_WRITE));
    EXPECT_NE(access(recovery.c_str(), F_OK), 0);
    session_free(&other);
}

TEST(SessionDemo, AFloodingDemoIsHandledInBoundedStepsCappedDroppedAndTheNextOneServed) {
    Fixture f("track a\n0 1 step\n", "session-flood");
    {
        FakeDemo demo;
        greet(&f, &demo);
        std::string names;
        for (int i = 0; i < 3 * SESSION_DEMO_NEW_TRACKS_MAX; i++) {
            std::string name = "n:" + std::to_string(i);
            names += std::string(1, (char)CMD_TRACK_REQUEST) + u32((uint32_t)name.size()) + name;
        }
        demo.send_bytes(names);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        session_update(&f.s, clock_now());
        EXPECT_LE(f.s.demo_tracks.size(), (size_t)SESSION_EVENTS_PER_FRAME) << "handled in bounded steps";
        demo.drain(&f.s);
        for (int i = 0; i < 20 && f.s.demo_tracks.size() < 3u * SESSION_DEMO_NEW_TRACKS_MAX; i++) demo.drain(&f.s);
        EXPECT_EQ(f.s.doc.tracks.size(), 1u + SESSION_DEMO_NEW_TRACKS_MAX);
        EXPECT_NE(f.s.notice.find("not added"), std::string::npos) << f.s.notice;
        EXPECT_EQ(f.s.link.state, LINK_CONNECTED) << "asking is no flood yet";
        // Past any show's tracks: dropped.
        std::string more;
        for (int i = 0; i < SESSION_DEMO_REQUESTS_MAX; i++) more += std::string(1, (char)CMD_TRACK_REQUEST) + u32(1) + "a";
        demo.send_bytes(more);
        for (int i = 0; i < 10 && f.s.link.state == LINK_CONNECTED; i++) demo.drain(&f.s);
        EXPECT_EQ(f.s.link.state, LINK_LISTENING);
        EXPECT_NE(f.s.link.message.find("dropped the demo: it asked for more than"), std::string::npos);
    }
    FakeDemo good;
    greet(&f, &good);
    good.request("a");
    EXPECT_EQ(good.drain(&f.s), put(0, 0, 1, KEY_TYPE_STEP));
}

TEST(SessionDemo, ARefusedShowServesNothingAndLeavesNoRecoveryCopy) {
    Fixture f("track a\n0 1 step\n5 x step\n", "session-refused");
    ASSERT_FALSE(f.s.error.empty());
    FakeDemo demo;
    greet(&f, &demo);
    demo.request("a");
    demo.request("b");
    EXPECT_EQ(demo.drain(&f.s), "");
    EXPECT_TRUE(f.s.doc.tracks.empty());
    EXPECT_FALSE(doc_dirty(&f.s.doc));
    EXPECT_NE(session_status(&f.s).find("nothing served"), std::string::npos);
    write_recovery(&f.s, clock_now());
    EXPECT_NE(access(doc_recovery_path(&f.s.doc).c_str(), F_OK), 0);
    // A document opened: the demo gets its tracks by the names it asked for.
    std::string good = f.dir + "/good.tracks";
    write_file(good, "track b\n2 5 linear\n");
    ASSERT_TRUE(session_open(&f.s, good));
    EXPECT_EQ(demo.drain(&f.s), put(1, 2, 5, KEY_TYPE_LINEAR));
}

TEST(SessionDemo, APausedDemoFollowsTheCursorWhateverMovedItAndAReconnectingOneKeepsThePlace) {
    Fixture f("track a\n0 1 step\n", "session-follow");
    {
        FakeDemo demo;
        greet(&f, &demo);
        demo.request("a");
        session_toggle_play(&f.s);
        demo.drain(&f.s);
        session_goto_row(&f.s, 16, false);
        type_value(&f.s, "5");
        session_goto_row(&f.s, 40, false);
        EXPECT_EQ(demo.drain(&f.s), editor_message_seek(16) + put(0, 16, 5, KEY_TYPE_STEP) + editor_message_seek(40));
        session_undo(&f.s);
        EXPECT_EQ(demo.drain(&f.s), editor_message_remove_key(0, 16) + editor_message_seek(16));
        session_goto_row(&f.s, 30, false);
        session_redo(&f.s);
        EXPECT_EQ(demo.drain(&f.s), editor_message_seek(30) + put(0, 16, 5, KEY_TYPE_STEP) + editor_message_seek(16));
        std::string other = f.dir + "/other.tracks";
        write_file(other, "track a\n3 2 step\n");
        ASSERT_TRUE(session_open(&f.s, other));
        EXPECT_EQ(demo.drain(&f.s), editor_message_remove_key(0, 0) + editor_message_remove_key(0, 16) +
                                        put(0, 3, 2, KEY_TYPE_STEP) + editor_message_seek(0));
        session_goto_row(&f.s, 24, false);
        demo.drain(&f.s);
    }
    pump(&f.s);
    session_toggle_play(&f.s);
    EXPECT_EQ(f.s.notice, "no demo connected");
    {
        // Back, paused at the cursor's row as it was; the status line says connected and nothing else.
        FakeDemo demo;
        greet_expecting(&f, &demo, editor_message_seek(24) + editor_message_play_state(true));
        EXPECT_EQ(f.s.doc.cursor.row, 24);
        EXPECT_EQ(session_status(&f.s).find("no demo"), std::string::npos);
        EXPECT_EQ(f.s.notice.find("no demo"), std::string::npos);
        session_toggle_play(&f.s);
        demo.drain(&f.s);
    }
    pump(&f.s);
    session_goto_row(&f.s, 100, false);
    FakeDemo demo;
    greet_expecting(&f, &demo, editor_message_seek(100));
    // A row from before the seek took is not followed; the rows after it are.
    demo.report_row(0);
    demo.drain(&f.s);
    EXPECT_EQ(f.s.doc.cursor.row, 100);
    demo.report_row(101);
    demo.drain(&f.s);
    EXPECT_EQ(f.s.doc.cursor.row, 101);
    // Typing pins its cell while the demo plays on.
    demo.report_row(130);
    demo.drain(&f.s);
    session_type(&f.s, '7');
    demo.report_row(149);
    demo.drain(&f.s);
    EXPECT_EQ(f.s.doc.cursor.row, 130);
    session_enter(&f.s);
    EXPECT_EQ(demo.drain(&f.s), "") << "track a was not asked for on this connection";
    EXPECT_NE(doc_key_at(&f.s.doc.tracks[0], 130), nullptr);
    EXPECT_EQ(doc_key_at(&f.s.doc.tracks[0], 149), nullptr);
}

TEST(SessionTyping, CharactersNoPartOfANumberRefuseTheEntryAndNoticesFade) {
    const char* const refused[] = {"0,5", "1e5", "2i5", "3f", "0x1"};
    for (const char* text : refused) {
        Fixture f("track a\n0 1 linear\n", "session-typing");
        bool follow = f.s.follow;
        type_value(&f.s, text);
        EXPECT_EQ(f.s.doc.tracks[0].keys.size(), 1u) << text;
        EXPECT_EQ(f.s.doc.tracks[0].keys[0].value, 1.0f) << text;
        EXPECT_EQ(f.s.doc.tracks[0].keys[0].type, KEY_TYPE_LINEAR) << text;
        EXPECT_EQ(f.s.follow, follow) << text;
        EXPECT_EQ(f.s.notice, "'" + std::string(text) + "' is not a number") << text;
    }
    Fixture f("track a\n0 1 linear\n", "session-notice");
    double t = clock_now();
    type_value(&f.s, "x");
    EXPECT_FALSE(f.s.editing) << "a letter alone starts nothing";
    type_value(&f.s, "1,");
    session_update(&f.s, t);
    type_value(&f.s, "2");
    EXPECT_EQ(f.s.notice, "") << "a good value ends the refusal's notice";
    session_copy(&f.s);
    session_update(&f.s, t + 1);
    session_update(&f.s, t + SESSION_NOTICE_SECONDS);
    EXPECT_EQ(f.s.notice, "copied 1 keys");
    session_copy(&f.s);  // the same notice again: its time starts anew
    session_update(&f.s, t + SESSION_NOTICE_SECONDS + 0.5);
    session_update(&f.s, t + SESSION_NOTICE_SECONDS + 1.5);
    EXPECT_EQ(f.s.notice, "copied 1 keys");
    session_update(&f.s, t + 2 * SESSION_NOTICE_SECONDS + 1);
    EXPECT_EQ(f.s.notice, "");
}

TEST(SessionFiles, QuittingAsksWhenTheDemosTrackFilesHoldKeysTheTextDoesNot) {
    Fixture f("track a\n0 1 step\n", "session-files");
    FakeDemo demo;
    greet(&f, &demo);
    demo.request("a");
    session_goto_row(&f.s, 4, false);
    type_value(&f.s, "2");
    EXPECT_TRUE(session_has_unsaved(&f.s));
    EXPECT_EQ(session_unsaved_text(&f.s).find("track files"), std::string::npos);
    session_demo_write_files(&f.s);
    EXPECT_NE(session_unsaved_text(&f.s).find("track files"), std::string::npos);
    // Undone to the saved keys: the text is as saved, but the files are not.
    session_undo(&f.s);
    EXPECT_FALSE(doc_dirty(&f.s.doc));
    EXPECT_TRUE(session_has_unsaved(&f.s));
    // Saved after the files were written: the build writes them anew from the text.
    session_redo(&f.s);
    ASSERT_TRUE(session_save(&f.s, ""));
    EXPECT_FALSE(session_has_unsaved(&f.s));
    // Written with nothing unsaved: they hold what the text holds.
    session_demo_write_files(&f.s);
    EXPECT_FALSE(session_has_unsaved(&f.s));
}

TEST(ViewPacing, DrawsOnlyWhenSomethingChangedAndNoFasterThanTheRowsOrSixtyASecond) {
    Fixture f("track a\n0 1 step\n", "session-pacing");
    ViewPacer p;
    view_pacer_init(&p);
    double wait;
    double t = 1000;
    EXPECT_TRUE(view_pacer_step(&p, &f.s, false, t, &wait)) << "the first frame";
    // Ten idle seconds: nothing drawn after the first frame's settling, and few looks at the network.
    int looks = 0;
    for (double now = t; now < t + 10; now += wait, looks++) view_pacer_step(&p, &f.s, false, now, &wait);
    EXPECT_EQ(p.frames, (uint64_t)VIEW_SETTLE_FRAMES);
    EXPECT_LE(looks, 10 / VIEW_IDLE_POLL_SECONDS + VIEW_SETTLE_FRAMES + 1);
    // Input: a few frames, then quiet again.
    t += 20;
    EXPECT_TRUE(view_pacer_step(&p, &f.s, true, t, &wait));
    for (int i = 1; i < 100; i++) view_pacer_step(&p, &f.s, false, t + i * VIEW_FRAME_SECONDS, &wait);
    EXPECT_EQ(p.frames, 2u * VIEW_SETTLE_FRAMES);
    // The demo's rows: one frame per row at most, and 60 a second at most.
    f.s.link.state = LINK_CONNECTED;
    t += 20;
    view_pacer_step(&p, &f.s, false, t, &wait);
    uint64_t before = p.frames;
    for (int i = 0; i < 30; i++) {  // 30 rows over a second, looked at 60 times
        f.s.demo_row = i;
        view_pacer_step(&p, &f.s, false, t + i / 30.0, &wait);
        view_pacer_step(&p, &f.s, false, t + i / 30.0 + 1 / 60.0, &wait);
    }
    EXPECT_LE(p.frames - before, 30u);
    before = p.frames;
    for (int i = 0; i < 600; i++) {  // 600 rows in a second
        f.s.demo_row = 1000 + i;
        view_pacer_step(&p, &f.s, false, t + 10 + i / 600.0, &wait);
    }
    EXPECT_LE(p.frames - before, 61u);
    EXPECT_GE(p.frames - before, 50u);
    f.s.link.state = LINK_LISTENING;
}

TEST(SessionFiles, ADocumentOpenedThroughALinkSavesToItsTargetAndALeftoverTemporaryGoes) {
    std::string dir = make_temp_dir("session-link");
    std::string target = dir + "/real.tracks", link = dir + "/show.tracks";
    ASSERT_TRUE(write_file(target, "track a\n0 1 step\n"));
    ASSERT_EQ(symlink("real.tracks", link.c_str()), 0);
    // A save killed before: its temporary beside the file.
    ASSERT_TRUE(write_file(target + ".new", "track a\n0 1 st"));
    SessionOptions o;
    o.port = 0;
    o.doc_path = link;
    Session s;
    session_init(&s, o, clock_now());
    session_goto_row(&s, 4, false);
    type_value(&s, "2");
    ASSERT_TRUE(session_save(&s, "")) << s.error;
    EXPECT_EQ(read_file(target), "track a\n0 1 step\n4 2 step\n");
    char named[256] = {};
    EXPECT_EQ(readlink(link.c_str(), named, sizeof named - 1), (ssize_t)strlen("real.tracks")) << "still a link";
    EXPECT_NE(access((target + ".new").c_str(), F_OK), 0) << "the leftover temporary stays";
    EXPECT_NE(access((link + ".new").c_str(), F_OK), 0);
    session_free(&s);
}
