// A capture's picture against the demo's own: the real demo, driven by
// synctool serve as its editor, is paused and moved to a row; the screen of a
// virtual display of its own is read back and must equal, pixel for pixel, the
// still demo-capture draws at that row from the same tracks in file mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/capture/capture_support.h"

// Blobs up to row 100, trithing after; the camera turns all along.
static const char* const TRACKS =
    "track global:switch\n0 0 step\n100 1 step\n"
    "track blobs:rot.y\n0 0 linear\n200 6 linear\n"
    "track blobs:rot.x\n0 0.2 smooth\n80 -0.3 smooth\n"
    "track trithing:scale.outer\n0 0 linear\n200 1 linear\n"
    "track trithing:lightUp\n100 1 linear\n120 0 linear\n";

static const double WAIT_SECONDS = 90.0;

// Reads from a program's standard output until the text shows, or the time is up.
static bool wait_for_output(RunningProgram& program, std::string* seen, const std::string& text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (seen->find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {program.out_fd, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[1024];
            ssize_t n = read(program.out_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            seen->append(buffer, (size_t)n);
        }
    }
    return seen->find(text) != std::string::npos;
}

// Sends commands to a program's standard input.
static bool send(RunningProgram& program, const std::string& text) {
    return write(program.in_fd, text.data(), text.size()) == (ssize_t)text.size();
}

// Screenshots of the display until one equals the picture; the differing
// pixels of the last screenshot when none does in time.
static long wait_for_screen(const std::string& display, const std::string& path, const TestPicture& expected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(WAIT_SECONDS);
    long difference = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        shell_output("import -display " + display + " -window root '" + path + "' 2>/dev/null");
        difference = differing_pixels(read_png(path), expected);
        if (difference == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return difference;
}

TEST(CaptureDemo, AStillEqualsTheDemosPictureAtTheSameRow) {
    std::string dir = make_capture_run_dir("capture-demo", TRACKS);
    ASSERT_FALSE(dir.empty());

    // A screen of our own, so that no other window can cover the demo's.
    RunningProgram xvfb = start_program({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24",
                                         "-nolisten", "tcp", "-noreset"});
    std::string number;
    ASSERT_TRUE(wait_for_output(xvfb, &number, "\n", 20)) << "Xvfb gave no display";
    std::string display = ":" + number.substr(0, number.find('\n'));
    std::vector<std::string> env = {"DISPLAY=" + display};

    const int rows[] = {40, 110};
    for (int row : rows) {
        std::string out = "still" + std::to_string(row) + ".png";
        ProcessResult still = run_capture(dir, {"--still", "r" + std::to_string(row), "--out", out}, env);
        ASSERT_EQ(still.status, 0) << still.err;
    }

    // Blobs and trithing: far apart, so neither picture is a blank screen.
    EXPECT_GT(differing_pixels(read_png(dir + "/still40.png"), read_png(dir + "/still110.png")), 1000000);

    RunningProgram serve = start_program({SYNCTOOL_PATH, "serve", "--timeout", "60", dir + "/tracks.txt"});
    std::string events;
    ASSERT_TRUE(wait_for_output(serve, &events, "listening 1338\n", 20)) << events;
    RunningProgram demo = start_program({std::string(DEMO_RUN_DIR) + "/demo"}, env, dir);
    ASSERT_TRUE(send(serve, "wait-connect\npause\n"));

    for (int row : rows) {
        ASSERT_TRUE(send(serve, "seek " + std::to_string(row) + "\n"));
        TestPicture still = read_png(dir + "/still" + std::to_string(row) + ".png");
        ASSERT_EQ(still.width, 1920);
        EXPECT_EQ(wait_for_screen(display, dir + "/screen.png", still), 0) << "at row " << row;
    }

    ASSERT_TRUE(send(serve, "quit\n"));
    ProcessResult served = finish_program(serve, 30);
    EXPECT_EQ(served.status, 0) << served.err;
    // Without its editor the demo ends with "Editor died".
    ProcessResult demo_run = finish_program(demo, 30);
    EXPECT_NE(demo_run.err.find("Editor died"), std::string::npos) << demo_run.err;
    kill(xvfb.pid, SIGTERM);
    finish_program(xvfb, 10);
}
