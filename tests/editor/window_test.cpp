// The editor's window in a real X server of its own (Xvfb), driven by real key
// events (xdotool): open the show, type a value, change a type, undo, save;
// the saved text has exactly the typed key added. A screenshot shows the grid
// (the type bars, the cursor, the music column's kicks). Quitting with unsaved
// changes asks first, and discarding leaves the file as it was saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/process.h"

namespace {

const double TIMEOUT = 90;
// Longer than the editor takes to write a recovery copy after a change.
const int SESSION_WAIT_MS = 3000;
const int SCREEN_W = 1280, SCREEN_H = 800;

double clock_now(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool wait_for(const std::function<bool()>& done, double timeout) {
    double deadline = clock_now() + timeout;
    while (clock_now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// An X server of the test's own, so nothing else takes the editor's focus.
struct OwnDisplay {
    RunningProgram server{};
    std::string name;
    bool start(int first = 150, int last = 199) {
        for (int n = first; n <= last; n++) {
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0) continue;
            name = ":" + std::to_string(n);
            server = start_program({"/usr/bin/Xvfb", name, "-screen", "0",
                                    std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24", "-nolisten", "tcp"});
            if (wait_for([&] { return run("xdpyinfo >/dev/null 2>&1 && echo up") == "up\n"; }, 10)) return true;
            kill(server.pid, SIGKILL);
            finish_program(server, 5);
        }
        return false;
    }
    ~OwnDisplay() {
        if (server.pid <= 0) return;
        kill(server.pid, SIGTERM);
        finish_program(server, 10);
    }
    std::string run(const std::string& command) { return shell_output("DISPLAY=" + name + " " + command); }
    // The whole screen, 8-bit RGB rows from the top; empty on failure.
    std::string screenshot() {
        std::string rgb = run("import -silent -window root -depth 8 rgb:- 2>/dev/null");
        return rgb.size() == (size_t)SCREEN_W * SCREEN_H * 3 ? rgb : "";
    }
};

// Pixels of exactly one colour in a screenshot.
long count_colour(const std::string& rgb, unsigned char r, unsigned char g, unsigned char b) {
    long n = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if ((unsigned char)rgb[i] == r && (unsigned char)rgb[i + 1] == g && (unsigned char)rgb[i + 2] == b) n++;
    return n;
}

// The editor's window on the display once it shows, or empty after the time-out.
std::string editor_window(OwnDisplay* display) {
    std::string window;
    wait_for([&] {
        window = display->run("xdotool search --name 'sync-editor' 2>/dev/null | head -n1");
        return !window.empty();
    }, TIMEOUT);
    return window.substr(0, window.find('\n'));
}

}  // namespace

TEST(EditorWindow, TypesAValueCyclesATypeUndoesSavesAndAsksBeforeQuittingWithUnsavedChanges) {
    OwnDisplay display;
    ASSERT_TRUE(display.start());
    std::string dir = make_temp_dir("editor-window");
    std::string show = read_file(std::string(DEMO_SOURCE_DIR) + "/data/tracks/quarnel.tracks");
    ASSERT_TRUE(write_file(dir + "/quarnel.tracks", show));
    RunningProgram editor = start_program(
        {std::string(DEMO_BINARY_DIR) + "/sync-editor", "--port", "0", "--music", std::string(DEMO_RUN_DIR) + "/quarnel.it",
         "quarnel.tracks"},
        {"DISPLAY=" + display.name}, dir);
    std::string window = editor_window(&display);
    ASSERT_FALSE(window.empty());
    auto title = [&] { return display.run("xdotool getwindowname " + window + " 2>/dev/null"); };
    auto keys = [&](const std::string& k) { display.run("xdotool key " + k); };
    auto type = [&](const std::string& text) { display.run("xdotool type " + text); };
    ASSERT_TRUE(wait_for([&] { return title() == "quarnel.tracks - sync-editor\n"; }, TIMEOUT)) << title();
    display.run("xdotool windowfocus --sync " + window);

    // blobs:rot.x, row 4: 0.5 takes the type of the key before it (smooth at row 0).
    keys("Right Down Down Down Down");
    type("0.5");
    keys("Return");
    ASSERT_TRUE(wait_for([&] { return title() == "quarnel.tracks* - sync-editor\n"; }, TIMEOUT)) << title();
    // Row 0: smooth to ramp, then undone; then down to the first drop (row 128) and saved.
    keys("Up Up Up Up");
    type("i");
    keys("ctrl+z Next Next Next Next Next Next Next Next Next Next Next Next Next Next Next Next ctrl+s");
    ASSERT_TRUE(wait_for([&] { return title() == "quarnel.tracks - sync-editor\n"; }, TIMEOUT)) << title();
    const std::string before = "0      0.62     smooth   # intro: from high above, settling\n";
    std::string expected = show;
    expected.insert(expected.find(before) + before.size(), "4      0.5      smooth\n");
    EXPECT_EQ(read_file(dir + "/quarnel.tracks"), expected);

    // The grid at the drop: type bars of the show's keys, the cursor, and the
    // music column's loudness and kicks once the music is analysed.
    std::string shot;
    EXPECT_TRUE(wait_for([&] {
        shot = display.screenshot();
        return count_colour(shot, 70, 150, 210) > 300 && count_colour(shot, 235, 110, 60) > 300;
    }, TIMEOUT));
    EXPECT_GT(count_colour(shot, 240, 165, 60), 500) << "smooth bars";
    EXPECT_GT(count_colour(shot, 90, 200, 110), 500) << "linear bars";
    EXPECT_GT(count_colour(shot, 140, 150, 170), 500) << "step bars";
    EXPECT_GT(count_colour(shot, 250, 220, 120), 100) << "the cursor";
    display.run("import -silent -window root " + dir + "/window.png");

    // An unsaved change, then quit: a dialog is drawn and the editor stays until told to discard.
    type("7");
    keys("Return");
    ASSERT_TRUE(wait_for([&] { return title() == "quarnel.tracks* - sync-editor\n"; }, TIMEOUT));
    std::string before_quit = display.screenshot();
    keys("ctrl+q");
    EXPECT_TRUE(wait_for([&] {
        std::string now = display.screenshot();
        return !now.empty() && now != before_quit;
    }, TIMEOUT));
    EXPECT_TRUE(program_running(editor)) << "quit without asking";
    // Held a while: the press counts once, and the dialog answers it.
    display.run("xdotool keydown d");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    display.run("xdotool keyup d");
    ProcessResult r = finish_program(editor, TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/quarnel.tracks"), expected) << "the discarded change was written";
    EXPECT_NE(access((dir + "/quarnel.tracks.recovery").c_str(), F_OK), 0) << "a discarded change's recovery copy stays";
}

// A letter typed inside a value refuses it. The dialogs take every key press,
// however short (down and up between two frames): an error after a path
// confirmed with Enter shows and waits, a path field starts with its whole path
// selected, and an Open given up after discarding the changes keeps them and
// their recovery copy.
TEST(EditorWindow, DialogsTakeQuickKeysShowErrorsAndKeepWorkWhenGivenUp) {
    OwnDisplay display;
    ASSERT_TRUE(display.start(60, 69));
    std::string dir = make_temp_dir("editor-dialogs");
    ASSERT_TRUE(write_file(dir + "/quarnel.tracks", read_file(std::string(DEMO_SOURCE_DIR) + "/data/tracks/quarnel.tracks")));
    RunningProgram editor = start_program({std::string(DEMO_BINARY_DIR) + "/sync-editor", "--port", "0", "quarnel.tracks"},
                                          {"DISPLAY=" + display.name}, dir);
    std::string window = editor_window(&display);
    if (window.empty()) {
        ProcessResult r = finish_program(editor, 1);
        FAIL() << "no editor window on " << display.name << ": " << r.err;
    }
    auto title = [&] { return display.run("xdotool getwindowname " + window + " 2>/dev/null"); };
    auto keys = [&](const std::string& k) {
        display.run("xdotool key " + k);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    auto tap = [&](const std::string& k) {  // down and up in one go: one frame sees both
        display.run("xdotool keydown " + k + " keyup " + k);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    auto type = [&](const std::string& text) { display.run("xdotool type " + text); };
    auto error_shown = [&] { return count_colour(display.screenshot(), 255, 120, 100) > 50; };
    ASSERT_TRUE(wait_for([&] { return title() == "quarnel.tracks - sync-editor\n"; }, TIMEOUT)) << title();
    display.run("xdotool windowfocus --sync " + window);

    // A letter inside a value refuses it: no key, and the key's type is not cycled.
    keys("Right Down");
    type("2i5");
    tap("Return");
    EXPECT_EQ(title(), "quarnel.tracks - sync-editor\n") << "a refused value changed the document";
    type("0.5");
    tap("Return");
    ASSERT_TRUE(wait_for([&] { return title() == "quarnel.tracks* - sync-editor\n"; }, TIMEOUT)) << title();
    std::string recovery = dir + "/quarnel.tracks.recovery";
    ASSERT_TRUE(wait_for([&] { return access(recovery.c_str(), F_OK) == 0; }, TIMEOUT));

    // Open, discard the changes, then give up the Open: the changes and their recovery copy stay.
    keys("ctrl+o");
    tap("d");
    tap("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(SESSION_WAIT_MS));
    EXPECT_EQ(title(), "quarnel.tracks* - sync-editor\n");
    EXPECT_EQ(access(recovery.c_str(), F_OK), 0) << "unsaved changes without a recovery copy";

    // Save as into a folder that does not exist, confirmed with a quick Enter: the error shows and waits.
    keys("ctrl+shift+s");
    type("no/such/folder.tracks");
    tap("Return");
    EXPECT_TRUE(wait_for(error_shown, 10)) << "no error shown";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(error_shown()) << "the error went by itself";
    EXPECT_EQ(title(), "quarnel.tracks* - sync-editor\n") << "a failed save marked the document saved";
    tap("Return");
    EXPECT_TRUE(wait_for([&] { return !error_shown(); }, 10));

    // Twice Save as: each time the typed name replaces the whole path.
    for (const std::string name : {"b.tracks", "c.tracks"}) {
        keys("ctrl+shift+s");
        type(name);
        tap("Return");
        EXPECT_TRUE(wait_for([&] { return title() == name + " - sync-editor\n"; }, 10)) << title();
        EXPECT_EQ(access((dir + "/" + name).c_str(), F_OK), 0) << name;
    }
    keys("ctrl+q");
    ProcessResult r = finish_program(editor, TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
}

// A group scrolled sideways past its first column keeps its name on the first
// column in sight: the header band is drawn over the left of the track columns.
TEST(EditorWindow, AGroupScrolledSidewaysKeepsItsNameInSight) {
    OwnDisplay display;
    ASSERT_TRUE(display.start(60, 69));
    std::string dir = make_temp_dir("editor-groups");
    std::string text;
    for (int i = 0; i < 30; i++) text += "track wide:t" + std::to_string(i) + "\n0 1 step\n";
    ASSERT_TRUE(write_file(dir + "/wide.tracks", text));
    RunningProgram editor = start_program({std::string(DEMO_BINARY_DIR) + "/sync-editor", "--port", "0", "wide.tracks"},
                                          {"DISPLAY=" + display.name}, dir);
    std::string window = editor_window(&display);
    ASSERT_FALSE(window.empty());
    auto title = [&] { return display.run("xdotool getwindowname " + window + " 2>/dev/null"); };
    ASSERT_TRUE(wait_for([&] { return title() == "wide.tracks - sync-editor\n"; }, TIMEOUT)) << title();
    display.run("xdotool windowfocus --sync " + window);
    // The band in the top left of the track columns, as the group's colour.
    auto band = [&] {
        std::string shot = display.screenshot();
        long n = 0;
        for (int y = 0; y < 60 && !shot.empty(); y++)
            for (int x = 60; x < 140; x++) {
                const unsigned char* p = (const unsigned char*)&shot[((size_t)y * SCREEN_W + (size_t)x) * 3];
                if (p[0] == 52 && p[1] == 58 && p[2] == 72) n++;
            }
        return n;
    };
    EXPECT_TRUE(wait_for([&] { return band() > 200; }, 10)) << "the group's band at its start";
    std::string right;
    for (int i = 0; i < 25; i++) right += " Right";
    display.run("xdotool key" + right);
    EXPECT_TRUE(wait_for([&] { return band() > 200; }, 10)) << "the group's band once scrolled: " << band();
    display.run("xdotool key ctrl+q");
    EXPECT_EQ(finish_program(editor, TIMEOUT).status, 0);
}
