// The whole demo against an editor that misbehaves: hostile and broken
// messages, an editor killed in the middle of the run, and the demo killed in
// the middle of a save. The demo must never crash; it ignores what it can,
// drops and re-establishes the link where it must, ends with "Editor died"
// when the editor is gone for good, and never leaves a track file half written.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sync/track.h"
#include "tests/e2e/e2e_support.h"

namespace {

// Straight to the trithing scene, which draws several frames a second.
const char* const FAULT_TRACKS =
    "track global:switch\n0 1 step\n"
    "track trithing:scale.outer\n0 1.0 linear\n"
    "track trithing:scale.middle\n0 0.8 linear\n"
    "track trithing:scale.inner\n0 0.6 linear\n";

const double STEP_TIMEOUT = 90;

// How many times text occurs in what the demo wrote to standard error so far.
int err_count(const DemoRun& demo, const std::string& text) {
    std::string err = read_file(demo.dir + "/demo-err.txt");
    int n = 0;
    for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) n++;
    return n;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string be32(uint32_t v) {
    return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

std::string put_key_message(uint32_t track, int32_t row, uint32_t value_bits, unsigned char type) {
    return std::string(1, '\0') + be32(track) + be32((uint32_t)row) + be32(value_bits) + (char)type;
}

std::string remove_key_message(uint32_t track, int32_t row) {
    return std::string(1, '\1') + be32(track) + be32((uint32_t)row);
}

uint32_t float_bits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// Waits for a (re)connection and the demo's requests for all thirteen tracks, in order.
::testing::AssertionResult all_tracks_requested(SyncServe& serve, int connection) {
    std::string connected = serve.next_event("connected", STEP_TIMEOUT);
    if (connected != "connected " + std::to_string(connection))
        return ::testing::AssertionFailure() << "expected connection " << connection << ", got '" << connected << "'";
    for (int i = 0; i < 13; i++) {
        std::string e = serve.next_event("request", STEP_TIMEOUT);
        if (e != "request " + std::to_string(i) + " " + E2E_TRACK_NAMES[i])
            return ::testing::AssertionFailure() << "request " << i << " was '" << e << "'";
    }
    return ::testing::AssertionSuccess();
}

// Stops the demo where it is, and waits (a few seconds at most) until it stands.
bool freeze(const DemoRun& demo) {
    kill(demo.pid(), SIGSTOP);
    for (int i = 0; i < 500 && !demo.stopped(); i++) usleep(10000);
    return demo.stopped();
}

// Starts serve and the demo, and waits until the demo has asked for every track.
void start_session(const std::string& dir, SyncServe& serve, DemoRun& demo, const std::string& tracks = FAULT_TRACKS,
                   const std::vector<std::string>& env = {}, const std::string& preload = "") {
    ASSERT_TRUE(serve.start(dir, tracks));
    ASSERT_TRUE(demo.start(dir, "", env, preload));
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(serve.next_event("request", STEP_TIMEOUT), "request " + std::to_string(i) + " " + E2E_TRACK_NAMES[i]);
    for (int i = 8; i < 13; i++)
        ASSERT_EQ(serve.next_event("request", STEP_TIMEOUT), "request " + std::to_string(i) + " " + E2E_TRACK_NAMES[i]);
}

}  // namespace

TEST(EditorFaults, HostileMessagesAreIgnoredOrDropTheLinkAndTheDemoGoesOn) {
    std::string dir = e2e_run_dir("hostile");
    ASSERT_FALSE(dir.empty());
    SyncServe serve;
    DemoRun demo;
    start_session(dir, serve, demo);
    if (HasFatalFailure()) return;
    int connection = 1;

    // Messages the demo reads whole and drops, keeping the link: one line each
    // on standard error, or none for a removal of a key that is not there.
    struct Ignored {
        const char* what;
        std::string bytes;
        const char* line;  // expected on standard error, or null for silence
    };
    const Ignored ignored[] = {
        {"key on track 13 of 13", put_key_message(13, 16, float_bits(1.0f), KEY_TYPE_LINEAR),
         "editor key at row 16 ignored: no track 13\n"},
        {"key on track 2^32-1", put_key_message(0xFFFFFFFFu, -3, float_bits(1.0f), KEY_TYPE_STEP),
         "editor key at row -3 ignored: no track 4294967295\n"},
        {"key of type 4", put_key_message(0, 5, float_bits(1.0f), 4),
         "editor key at row 5 of track 0 ignored: type 4 is not 0 to 3\n"},
        {"key of type 255", put_key_message(7, 6, float_bits(0.0f), 255),
         "editor key at row 6 of track 7 ignored: type 255 is not 0 to 3\n"},
        {"removal on track 99", remove_key_message(99, 5), "editor key removal at row 5 ignored: no track 99\n"},
        {"removal of a missing key", remove_key_message(0, 12345), nullptr},
        {"removal of a missing key at a negative row", remove_key_message(12, -1), nullptr},
    };
    for (const Ignored& c : ignored) {
        SCOPED_TRACE(c.what);
        int before = c.line ? err_count(demo, c.line) : 0;
        long frames = demo.status().frames;
        ASSERT_TRUE(serve.command_done("raw " + hex(c.bytes), 10));
        ASSERT_TRUE(demo.wait_frames(frames + 2, STEP_TIMEOUT)) << "the demo stopped drawing";
        if (c.line) {
            EXPECT_EQ(err_count(demo, c.line), before + 1);
        }
        EXPECT_EQ(err_count(demo, "unknown cmd"), 0);
        for (const std::string& e : serve.events()) EXPECT_NE(e, "disconnected") << "the link was dropped";
    }

    // Keys no frame can make sense of, on every track but the switch: the demo draws on.
    for (float odd : {NAN, INFINITY, -INFINITY, 3e38f, -3e38f}) {
        std::string bytes;
        for (uint32_t track = 0; track < 13; track++)
            if (track != 7) bytes += put_key_message(track, 0, float_bits(odd), KEY_TYPE_SMOOTH);
        long frames = demo.status().frames;
        ASSERT_TRUE(serve.command_done("raw " + hex(bytes), 10));
        EXPECT_TRUE(demo.wait_frames(frames + 2, STEP_TIMEOUT)) << "value " << odd;
    }
    // A switch value of not-a-number shows the blobs scene; then back to trithing.
    for (float value : {NAN, 1.0f}) {
        long frames = demo.status().frames;
        ASSERT_TRUE(serve.command_done("raw " + hex(put_key_message(7, 0, float_bits(value), KEY_TYPE_STEP)), 10));
        EXPECT_TRUE(demo.wait_frames(frames + 2, STEP_TIMEOUT)) << "switch value " << value;
    }
    for (const std::string& e : serve.events()) EXPECT_NE(e, "disconnected") << "the link was dropped";

    // Unknown command bytes: one line, the link dropped, and a new one made at
    // once, over which every track is asked for again.
    for (unsigned char command : {(unsigned char)0x02, (unsigned char)0x06, (unsigned char)0x7f, (unsigned char)0xff}) {
        char line[32];
        snprintf(line, sizeof line, "unknown cmd: %02x\n", command);
        SCOPED_TRACE(line);
        ASSERT_TRUE(serve.command_done("raw " + hex(std::string(1, (char)command) + "garbage after it"), 10));
        EXPECT_FALSE(serve.next_event("disconnected", STEP_TIMEOUT).empty());
        ASSERT_TRUE(all_tracks_requested(serve, ++connection));
        EXPECT_EQ(err_count(demo, line), 1);
    }

    // A command cut short by the editor closing the link: dropped without a word, and made again.
    for (const std::string& cut : {std::string("\0\0\0", 3), std::string("\3\0", 2), std::string("\1", 1),
                                   std::string("\4", 1)}) {
        SCOPED_TRACE("cut short: " + hex(cut));
        ASSERT_TRUE(serve.command_done("raw " + hex(cut), 10));
        ASSERT_TRUE(serve.command_done("disconnect", 10));
        ASSERT_TRUE(all_tracks_requested(serve, ++connection));
    }

    // Random bytes, mostly shaped like commands: whatever the demo makes of
    // them, it does not crash. (A command cut short leaves it waiting for the
    // rest, by design: the next round's bytes complete it.)
    std::mt19937 random(1338);
    for (int round = 0; round < 40; round++) {
        std::string bytes;
        int kind = (int)(random() % 3);
        static const int sizes[6] = {14, 9, 1, 5, 2, 1};
        if (kind == 0) {
            int n = 1 + (int)(random() % 40);
            for (int i = 0; i < n; i++) bytes += (char)(random() & 0xFF);
        } else {
            int command = (int)(random() % 6);
            if (command == 2) command = 0;  // the demo's own request byte is just unknown
            int n = sizes[command];
            if (kind == 2) n = 1 + (int)(random() % n);  // cut short
            bytes += (char)command;
            for (int i = 1; i < n; i++) bytes += (char)(random() & 0xFF);
        }
        ASSERT_TRUE(serve.command_done("raw " + hex(bytes), 10));
        usleep(100000);
        ASSERT_TRUE(demo.running()) << "round " << round << ": " << hex(bytes);
    }
    // Whatever is left half read is ended by a new link.
    ASSERT_TRUE(serve.command_done("disconnect", 10));
    std::string connected = serve.next_event("connected", STEP_TIMEOUT);
    ASSERT_FALSE(connected.empty());
    connection = std::stoi(connected.substr(10));
    for (int i = 0; i < 13; i++)
        EXPECT_EQ(serve.next_event("request", STEP_TIMEOUT), "request " + std::to_string(i) + " " + E2E_TRACK_NAMES[i]);
    // The link works: a seek to row 10 while playing is followed by the rows from there.
    ASSERT_TRUE(serve.command_done("play", 10));
    ASSERT_TRUE(serve.command_done("seek 10", 10));
    std::string row;
    for (row = serve.next_event("row", STEP_TIMEOUT); !row.empty(); row = serve.next_event("row", STEP_TIMEOUT))
        if (std::stoi(row.substr(4)) >= 10 && std::stoi(row.substr(4)) < 40) break;
    EXPECT_FALSE(row.empty()) << "no row reported after the seek";
    EXPECT_TRUE(demo.running());

    demo.press_escape();
    ProcessResult r = demo.finish(STEP_TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Editor died"), std::string::npos) << r.err;
    serve.finish(10);
}

TEST(EditorFaults, AKilledEditorIsReconnectedWhenBackInTimeElseTheDemoEndsWithEditorDied) {
    std::string dir = e2e_run_dir("killed-editor");
    ASSERT_FALSE(dir.empty());
    SyncServe serve;
    DemoRun demo;
    start_session(dir, serve, demo);
    if (HasFatalFailure()) return;

    // The editor dies while the demo stands still, and a new one listens
    // before the demo's next frame: the demo reconnects and asks for every track.
    ASSERT_TRUE(freeze(demo));
    serve.kill_now();
    SyncServe again;
    ASSERT_TRUE(again.start(dir, FAULT_TRACKS, "tracks-again.txt"));
    kill(demo.pid(), SIGCONT);
    ASSERT_TRUE(all_tracks_requested(again, 1));
    long frames = demo.status().frames;
    EXPECT_TRUE(demo.wait_frames(frames + 2, STEP_TIMEOUT));
    EXPECT_EQ(err_count(demo, "Editor died"), 0);

    // This time nobody listens when the demo notices: it ends, with status 255.
    ASSERT_TRUE(freeze(demo));
    again.kill_now();
    kill(demo.pid(), SIGCONT);
    ProcessResult r = demo.finish(STEP_TIMEOUT);
    EXPECT_EQ(r.status, 255) << r.err;
    std::string last_line = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last_line, "Editor died\n") << r.err;
}

TEST(EditorFaults, ADemoKilledWhileSavingLeavesThePreviousTrackFilesWhole) {
    std::string dir = e2e_run_dir("killed-save");
    ASSERT_FALSE(dir.empty());
    // The previous save: two keys on every track.
    std::map<std::string, std::string> previous;
    for (int i = 0; i < 13; i++) {
        previous[E2E_TRACK_NAMES[i]] = e2e_track_file({{0, (float)i, KEY_TYPE_STEP}, {64, (float)i + 0.5f, KEY_TYPE_RAMP}});
        ASSERT_TRUE(write_file(dir + "/" + e2e_track_file_name(E2E_TRACK_NAMES[i]), previous[E2E_TRACK_NAMES[i]]));
    }

    // The demo is killed while it writes the fifth file of its save.
    std::string tracks = FAULT_TRACKS;
    for (int i = 0; i < 7; i++)
        tracks += std::string("track ") + E2E_TRACK_NAMES[i] + "\n1 0.5 step\n2 1.5 linear\n3 2.5 smooth\n";
    SyncServe serve;
    DemoRun demo;
    start_session(dir, serve, demo, tracks, {"E2E_KILL_AT_SAVE=5"}, E2E_SAVE_KILL_LIBRARY);
    if (HasFatalFailure()) return;
    long frames = demo.status().frames;
    ASSERT_TRUE(demo.wait_frames(frames + 2, STEP_TIMEOUT));  // the keys are in
    serve.command("save");
    ProcessResult r = demo.finish(STEP_TIMEOUT);
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
    serve.finish(10);

    // The four files before it are the new ones, whole; every other file is the previous one.
    std::string saved = e2e_track_file({{1, 0.5f, KEY_TYPE_STEP}, {2, 1.5f, KEY_TYPE_LINEAR}, {3, 2.5f, KEY_TYPE_SMOOTH}});
    for (int i = 0; i < 13; i++) {
        std::string name = E2E_TRACK_NAMES[i];
        std::string now = read_file(dir + "/" + e2e_track_file_name(name));
        EXPECT_EQ(hex(now), hex(i < 4 ? saved : previous[name])) << name;
    }
    // What was being written is only ever in the side file, cut where the kill landed.
    std::string side_file = dir + "/" + e2e_track_file_name(E2E_TRACK_NAMES[4]) + ".new";
    EXPECT_EQ(hex(read_file(side_file)), hex(saved.substr(0, saved.size() / 2)));

    // The next save, by a demo started again, goes through over the half-written side file.
    SyncServe serve_again;
    DemoRun again;
    start_session(dir, serve_again, again, tracks);
    if (HasFatalFailure()) return;
    frames = again.status().frames;
    ASSERT_TRUE(again.wait_frames(frames + 2, STEP_TIMEOUT));
    serve_again.command("save");
    for (int i = 0; i < 7; i++)
        EXPECT_TRUE(e2e_wait_file(dir + "/" + e2e_track_file_name(E2E_TRACK_NAMES[i]), saved, STEP_TIMEOUT))
            << E2E_TRACK_NAMES[i];
    EXPECT_TRUE(e2e_wait_file(dir + "/" + e2e_track_file_name("trithing:lightUp"), e2e_track_file({}), STEP_TIMEOUT));
    EXPECT_NE(access(side_file.c_str(), F_OK), 0) << "the side file is still there after a whole save";
    again.press_escape();
    EXPECT_EQ(again.finish(STEP_TIMEOUT).status, 0);
    serve_again.finish(10);
}
