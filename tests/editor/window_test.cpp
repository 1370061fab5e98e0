// The editor's window in a real X server of its own (Xvfb), driven by real key
// events (xdotool): open the show, type a value, change a type, undo, save;
// the saved text has exactly the typed key added. A screenshot shows the grid
// (the type bars, the cursor, the music column's kicks). Quitting with unsaved
// changes asks first, and discarding leaves the file as it was saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
    bool start() {
        // EDITOR_TEST_FIRST_DISPLAY moves the numbers tried, for machines where others use these.
        const char* first = getenv("EDITOR_TEST_FIRST_DISPLAY");
        int from = first ? atoi(first) : 150;
        for (int n = from; n < from + 50; n++) {
            // A server that is still going away has dropped its lock before its socket.
            if (access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) == 0 ||
                access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0)
                continue;
            name = ":" + std::to_string(n);
            server = start_program({"/usr/bin/Xvfb", name, "-screen", "0",
                                    std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24", "-nolisten", "tcp",
                                    "-noreset"});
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
    // Held a while: the press counts once, and the dialog answers it.
    display.run("xdotool keydown d");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    display.run("xdotool keyup d");
    ProcessResult r = finish_program(editor, TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/quarnel.tracks"), expected) << "the discarded change was written";
    EXPECT_NE(access((dir + "/quarnel.tracks.recovery").c_str(), F_OK), 0) << "a discarded change's recovery copy stays";
}

namespace {

// The editor on a copy of the show in a folder of its own, on a display of its
// own, its window found and focused; driven one action at a time, as a person
// does (a prompt opens on the frame after its key).
struct ShowEditor {
    OwnDisplay display;
    std::string dir, show, window;
    RunningProgram editor{};
    bool start(const std::string& name) {
        if (!display.start()) return false;
        dir = make_temp_dir(name);
        show = read_file(std::string(DEMO_SOURCE_DIR) + "/data/tracks/quarnel.tracks");
        if (show.empty() || !write_file(dir + "/quarnel.tracks", show)) return false;
        editor = start_program({std::string(DEMO_BINARY_DIR) + "/sync-editor", "--port", "0", "quarnel.tracks"},
                               {"DISPLAY=" + display.name}, dir);
        if (!wait_for([&] {
                window = display.run("xdotool search --name 'sync-editor' 2>/dev/null | head -n1");
                return !window.empty();
            }, TIMEOUT))
            return false;
        window = window.substr(0, window.find('\n'));
        if (!wait_for([&] { return title() == "quarnel.tracks - sync-editor\n"; }, TIMEOUT)) return false;
        display.run("xdotool windowfocus --sync " + window);
        return true;
    }
    std::string title() { return display.run("xdotool getwindowname " + window + " 2>/dev/null"); }
    // One xdotool command ("key ctrl+s", "type 200", "mousedown 1"), then a moment for the frame.
    void act(const std::string& command) {
        display.run("xdotool " + command);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::string file() { return read_file(dir + "/quarnel.tracks"); }
    bool saved() {
        return wait_for([&] { return title() == "quarnel.tracks - sync-editor\n"; }, TIMEOUT);
    }
    int quit() {
        act("key ctrl+q");
        return finish_program(editor, TIMEOUT).status;
    }
};

}  // namespace

// Getting around and shaping by the real keys: nudges (one undo step for the
// run), a type by Ctrl+number, Ctrl+G and a named marker drawn across the
// grid and saved as a line of the text; three undos bring the file back.
TEST(EditorWindow, NudgesSetsATypeGoesToARowAndSetsAMarkerThatIsSaved) {
    ShowEditor e;
    ASSERT_TRUE(e.start("editor-window-tools")) << e.title();
    // blobs:rot.x at row 0 (0.62, smooth): 0.1 + 0.1 + 1 and linear.
    for (const char* step : {"key Right", "key alt+Up alt+Up alt+shift+Up", "key ctrl+2", "key ctrl+g", "type 200",
                             "key Return", "type m", "type drop", "key Return"})
        e.act(step);
    std::string shot;
    EXPECT_TRUE(wait_for([&] {
        shot = e.display.screenshot();
        return count_colour(shot, 120, 220, 200) > 500;
    }, TIMEOUT)) << "the marker across the grid";
    e.act("key ctrl+s");
    ASSERT_TRUE(e.saved()) << e.title();
    std::string expected = e.show;
    const std::string before = "0      0.62     smooth   # intro: from high above, settling\n";
    ASSERT_NE(expected.find(before), std::string::npos);
    expected.replace(expected.find(before), before.size(), "0      1.82     linear   # intro: from high above, settling\n");
    expected += "\nmarker 200 drop\n";
    EXPECT_EQ(e.file(), expected);

    for (const char* step : {"key ctrl+z", "key ctrl+z", "key ctrl+z", "key ctrl+s"}) e.act(step);
    EXPECT_TRUE(wait_for([&] { return e.file() == e.show; }, TIMEOUT)) << "three undos: marker, type, nudges";
    EXPECT_EQ(e.quit(), 0);
}

// The curve under the grid, by the real mouse: a key dragged down takes a
// lower, rounded value in one undo step; dragged sideways with Alt it moves
// in time, its comment staying where it stood; a double click adds a key.
TEST(EditorWindow, CurveKeysAreDraggedInValueAndWithAltInTime) {
    ShowEditor e;
    ASSERT_TRUE(e.start("editor-window-curve")) << e.title();
    e.act("key Right");  // blobs:rot.x: its first key (row 0, 0.62, smooth) is the curve's first dot

    // The dot: pixels of the smooth colour in the curve's band at the bottom of the window.
    long sum_x = 0, sum_y = 0, count = 0;
    ASSERT_TRUE(wait_for([&] {
        std::string shot = e.display.screenshot();
        sum_x = sum_y = count = 0;
        for (int y = SCREEN_H - 170; y < SCREEN_H - 20 && !shot.empty(); y++)
            for (int x = 0; x < SCREEN_W / 4; x++) {
                const unsigned char* p = (const unsigned char*)shot.data() + ((size_t)y * SCREEN_W + x) * 3;
                if (p[0] == 240 && p[1] == 165 && p[2] == 60) sum_x += x, sum_y += y, count++;
            }
        return count > 10;
    }, TIMEOUT));
    auto at = [&](long dx, long dy) {
        return std::to_string(sum_x / count + dx) + " " + std::to_string(sum_y / count + dy);
    };
    const std::string line = "0      0.62     smooth   # intro: from high above, settling\n";
    size_t where = e.show.find(line);
    ASSERT_NE(where, std::string::npos);

    for (const std::string& step : {"mousemove " + at(0, 0), std::string("mousedown 1"), "mousemove " + at(0, 25),
                                    "mousemove " + at(0, 45), std::string("mouseup 1"), std::string("key ctrl+s")})
        e.act(step);
    ASSERT_TRUE(e.saved()) << e.title();
    std::string dragged = e.file();
    ASSERT_EQ(dragged.compare(0, where, e.show, 0, where), 0) << "only the dragged key's line changes";
    float value = strtof(dragged.c_str() + where + 7, nullptr);
    EXPECT_LT(value, 0.62f);
    EXPECT_GT(value, 0.0f);
    std::string written = dragged.substr(where + 7, dragged.find(' ', where + 7) - where - 7);
    EXPECT_LE(written.size(), 5u) << "rounded to what a pixel stands for: " << written;

    // One undo takes the whole drag back; then with Alt the key goes later in time.
    for (const std::string& step : {std::string("key ctrl+z"), std::string("keydown alt"), "mousemove " + at(0, 0),
                                    std::string("mousedown 1"), "mousemove " + at(120, 0), "mousemove " + at(200, 0),
                                    std::string("mouseup 1"), std::string("keyup alt"), std::string("key ctrl+s")})
        e.act(step);
    std::string moved;
    ASSERT_TRUE(wait_for([&] {
        moved = e.file();
        return moved != dragged && e.title() == "quarnel.tracks - sync-editor\n";
    }, TIMEOUT));
    EXPECT_EQ(moved.find(line), std::string::npos);
    EXPECT_NE(moved.find("                         # intro: from high above, settling\n"), std::string::npos);
    size_t key = moved.find("     0.62     smooth\n", where);
    ASSERT_NE(key, std::string::npos) << moved.substr(where, 200);
    long row = strtol(moved.c_str() + moved.rfind('\n', key) + 1, nullptr, 10);
    EXPECT_GT(row, 0);
    EXPECT_LT(row, 32);

    // A double click on the curve, far right of the keys: a key there, one more line in the track.
    // Dear ImGui 1.86 reads the mouse once a frame: on a busy machine both clicks can fall into one
    // frame and count as one, so a few tries are allowed, each a little further right.
    std::string added = moved;
    for (int attempt = 0; attempt < 5 && added == moved; attempt++) {
        e.act("mousemove " + at(900 + 20 * attempt, 40));
        e.act("click --repeat 2 --delay 150 1");
        e.act("key ctrl+s");
        wait_for([&] {
            added = e.file();
            return added != moved && e.title() == "quarnel.tracks - sync-editor\n";
        }, 3);
    }
    ASSERT_NE(added, moved) << "no key from five double clicks";
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), std::count(moved.begin(), moved.end(), '\n') + 1);
    EXPECT_EQ(e.quit(), 0);
}

// A letter typed inside a value refuses it. The dialogs take every key press,
// however short (down and up between two frames): an error after a path
// confirmed with Enter shows and waits, a path field starts with its whole path
// selected, and an Open given up after discarding the changes keeps them and
// their recovery copy.
TEST(EditorWindow, DialogsTakeQuickKeysShowErrorsAndKeepWorkWhenGivenUp) {
    OwnDisplay display;
    ASSERT_TRUE(display.start());
    std::string dir = make_temp_dir("editor-dialogs");
    ASSERT_TRUE(write_file(dir + "/quarnel.tracks", read_file(std::string(DEMO_SOURCE_DIR) + "/data/tracks/quarnel.tracks")));
    RunningProgram editor = start_program({std::string(DEMO_BINARY_DIR) + "/sync-editor", "--port", "0", "quarnel.tracks"},
                                          {"DISPLAY=" + display.name}, dir);
    std::string window = editor_window(&display);
    if (window.empty()) FAIL() << "no editor window on " << display.name << ": " << finish_program(editor, 1).err;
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
    ASSERT_TRUE(display.start());
    std::string dir = make_temp_dir("editor-groups");
    std::string text;
    for (int i = 0; i < 30; i++) text += "track wide:t" + std::to_string(i) + "\n0 1 step\n";
    ASSERT_TRUE(write_file(dir + "/wide.tracks", text));
    RunningProgram editor = start_program({std::string(DEMO_BINARY_DIR) + "/sync-editor", "--port", "0", "wide.tracks"},
                                          {"DISPLAY=" + display.name}, dir);
    std::string window = editor_window(&display);
    if (window.empty()) FAIL() << "no editor window on " << display.name << ": " << finish_program(editor, 1).err;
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

// A folded group's column is as wide as its label, and a click anywhere on the
// label unfolds it.
TEST(EditorWindow, AFoldedGroupUnfoldsFromAClickOnItsLabel) {
    OwnDisplay display;
    ASSERT_TRUE(display.start());
    std::string dir = make_temp_dir("editor-fold");
    ASSERT_TRUE(write_file(dir + "/fold.tracks", "track a:one\ntrack camera_and_lights:x\ntrack camera_and_lights:y\n"
                                                 "track camera_and_lights:z\n"));
    RunningProgram editor = start_program({std::string(DEMO_BINARY_DIR) + "/sync-editor", "--port", "0", "fold.tracks"},
                                          {"DISPLAY=" + display.name}, dir);
    std::string window = editor_window(&display);
    if (window.empty()) FAIL() << "no editor window on " << display.name << ": " << finish_program(editor, 1).err;
    display.run("xdotool windowfocus --sync " + window);
    // The group bands' pixels in the top of the screen, and the row they are drawn on.
    int band_y = -1;
    auto band = [&] {
        std::string shot = display.screenshot();
        long n = 0;
        for (int y = 0; y < 60 && !shot.empty(); y++)
            for (int x = 0; x < SCREEN_W; x++) {
                const unsigned char* p = (const unsigned char*)&shot[((size_t)y * SCREEN_W + (size_t)x) * 3];
                if (p[0] != 52 || p[1] != 58 || p[2] != 72) continue;
                n++;
                if (band_y < 0) band_y = y + 4;
            }
        return n;
    };
    long unfolded = 0;
    ASSERT_TRUE(wait_for([&] { return (unfolded = band()) > 1000; }, TIMEOUT));
    auto click = [&](int x) {
        // Then away, so that no tooltip covers the bands.
        display.run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(band_y) +
                    " sleep 0.3 click 1 sleep 0.3 mousemove 600 700");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    // The second group starts after the row numbers and the first group's one column.
    const int second = 56 + 84;
    click(second + 10);
    long folded = 0;
    ASSERT_TRUE(wait_for([&] { return (folded = band()) < unfolded * 4 / 5; }, 10)) << "not folded: " << folded;
    click(second + 70);
    EXPECT_TRUE(wait_for([&] { return band() == unfolded; }, 10)) << "a click on the label's end did not unfold it";
    display.run("xdotool key ctrl+q");
    EXPECT_EQ(finish_program(editor, TIMEOUT).status, 0);
}
