// The session against a scripted demo on a loopback socket: track requests
// mapped to the document (new names added in request order), keys sent on
// request, edits with their undo and redo sent as they happen, seeks only
// while paused, the row followed while playing, a demo that goes; and the
// recovery copy, a malformed document at start and the status line.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "editor/view/session.h"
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
