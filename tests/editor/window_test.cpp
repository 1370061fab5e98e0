// The editor's window in a real X server of its own (Xvfb), driven by real key
// events (xdotool): open the show, type a value, change a type, undo, save;
// the saved text has exactly the typed key added. A screenshot shows the grid
// (the type bars, the cursor, the music column's kicks). Quitting with unsaved
// changes asks first, and discarding leaves the file as it was saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/process.h"

namespace {

const double TIMEOUT = 90;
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
    bool start() {
        // EDITOR_TEST_FIRST_DISPLAY moves the numbers tried, for machines where others use these.
        const char* first = getenv("EDITOR_TEST_FIRST_DISPLAY");
        int from = first ? atoi(first) : 150;
        for (int n = from; n < from + 50; n++) {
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
    std::string window;
    ASSERT_TRUE(wait_for([&] {
        window = display.run("xdotool search --name 'sync-editor' 2>/dev/null | head -n1");
        return !window.empty();
    }, TIMEOUT));
    window = window.substr(0, window.find('\n'));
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
    // Held a while: the dialog reads its keys from ImGui's key state, not from a queue.
    display.run("xdotool keydown d");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    display.run("xdotool keyup d");
    ProcessResult r = finish_program(editor, TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/quarnel.tracks"), expected) << "the discarded change was written";
    EXPECT_NE(access((dir + "/quarnel.tracks.recovery").c_str(), F_OK), 0) << "a discarded change's recovery copy stays";
}

// Getting around and shaping by the real keys: nudges (one undo step for the
// run), a type by Ctrl+number, Ctrl+G and a named marker drawn across the
// grid and saved as a line of the text; three undos bring the file back.
TEST(EditorWindow, NudgesSetsATypeGoesToARowAndSetsAMarkerThatIsSaved) {
    OwnDisplay display;
    ASSERT_TRUE(display.start());
    std::string dir = make_temp_dir("editor-window-tools");
    std::string show = read_file(std::string(DEMO_SOURCE_DIR) + "/data/tracks/quarnel.tracks");
    ASSERT_TRUE(write_file(dir + "/quarnel.tracks", show));
    RunningProgram editor = start_program({std::string(DEMO_BINARY_DIR) + "/sync-editor", "--port", "0", "quarnel.tracks"},
                                          {"DISPLAY=" + display.name}, dir);
    std::string window;
    ASSERT_TRUE(wait_for([&] {
        window = display.run("xdotool search --name 'sync-editor' 2>/dev/null | head -n1");
        return !window.empty();
    }, TIMEOUT));
    window = window.substr(0, window.find('\n'));
    auto title = [&] { return display.run("xdotool getwindowname " + window + " 2>/dev/null"); };
    // One key or word at a time, as a person types: a prompt opens on the frame after its key.
    auto keys = [&](const std::string& k) {
        display.run("xdotool key " + k);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    auto type = [&](const std::string& text) {
        display.run("xdotool type " + text);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    ASSERT_TRUE(wait_for([&] { return title() == "quarnel.tracks - sync-editor\n"; }, TIMEOUT)) << title();
    display.run("xdotool windowfocus --sync " + window);

    // blobs:rot.x at row 0 (0.62, smooth): 0.1 + 0.1 + 1 and linear.
    keys("Right");
    keys("alt+Up alt+Up alt+shift+Up");
    keys("ctrl+2");
    keys("ctrl+g");
    type("200");
    keys("Return");
    type("m");
    type("drop");
    keys("Return");
    std::string shot;
    EXPECT_TRUE(wait_for([&] {
        shot = display.screenshot();
        return count_colour(shot, 120, 220, 200) > 500;
    }, TIMEOUT)) << "the marker across the grid";
    keys("ctrl+s");
    ASSERT_TRUE(wait_for([&] { return title() == "quarnel.tracks - sync-editor\n"; }, TIMEOUT)) << title();
    std::string expected = show;
    const std::string before = "0      0.62     smooth   # intro: from high above, settling\n";
    ASSERT_NE(expected.find(before), std::string::npos);
    expected.replace(expected.find(before), before.size(), "0      1.82     linear   # intro: from high above, settling\n");
    expected += "\nmarker 200 drop\n";
    EXPECT_EQ(read_file(dir + "/quarnel.tracks"), expected);

    keys("ctrl+z");
    keys("ctrl+z");
    keys("ctrl+z");
    keys("ctrl+s");
    EXPECT_TRUE(wait_for([&] { return read_file(dir + "/quarnel.tracks") == show; }, TIMEOUT)) << "three undos: marker, type, nudges";
    keys("ctrl+q");
    ProcessResult r = finish_program(editor, TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
}
