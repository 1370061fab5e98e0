// demo-capture's refusals that come before any window opens: each is one line
// on standard error, a non-zero exit, and no file left behind.
#include <gtest/gtest.h>

#include "tests/capture/capture_support.h"

// One key is enough because no run here gets as far as drawing, but the text must still build:
// make_capture_run_dir returns an empty name when synctool refuses it.
static const char* const TRACKS = "track global:switch\n0 0 step\n";

// No display at all: a run that got past its checks would fail differently.
static const std::vector<std::string> NO_DISPLAY = {"DISPLAY=", "WAYLAND_DISPLAY="};

TEST(CaptureCli, HelpGoesToStandardOutput) {
    ProcessResult r = run_capture(DEMO_RUN_DIR, {"--help"}, NO_DISPLAY);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("usage: demo-capture"), 0u) << r.out;
    EXPECT_NE(r.out.find("--still rROW"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(CaptureCli, RefusalsAreOneLineAndLeaveNothing) {
    std::string dir = make_capture_run_dir("capture-cli", TRACKS);
    ASSERT_FALSE(dir.empty());
    std::string empty = make_temp_dir("capture-cli-empty");
    // Taken once the links and track files are in place, so the comparison at the end shows only
    // what the refused runs left behind.
    std::vector<std::string> before = list_dir(dir);
    struct Case {
        std::string where;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string line;
    };
    // Status 2 goes with a bad command line and its pointer to --help, status 1 with something the
    // run cannot find or make: ffmpeg, the music, the output's directory.
    const Case cases[] = {
        {dir, {"--fps", "0"}, {}, 2, "demo-capture: --fps wants a whole number from 1 to 240, not '0' (see --help)"},
        {dir, {"--from", "r9", "--to", "r9"}, {}, 2, "demo-capture: --to (row 9) must come after --from (row 9) (see --help)"},
        {dir, {"--bogus"}, {}, 2, "demo-capture: unknown option '--bogus' (see --help)"},
        {dir, {"--out", "show.mp4"}, {"PATH=/nonexistent"}, 1,
         "demo-capture: ffmpeg is not on PATH; install Debian's ffmpeg (apt-get install ffmpeg)"},
        {empty, {}, {}, 1,
         "demo-capture: cannot open the music module quarnel.it: No such file or directory (run demo-capture in "
         "the demo's working directory)"},
        {dir, {"--out", "missing/show.mp4"}, {}, 1, "demo-capture: cannot write missing/show.partial-"},
        {dir, {"--png", "--out", "missing/frames"}, {}, 1, "demo-capture: cannot make missing/frames.partial-"},
    };
    for (const Case& c : cases) {
        // The case's own variables are added after the emptied display names, so PATH=/nonexistent
        // still runs without a display.
        std::vector<std::string> env = NO_DISPLAY;
        env.insert(env.end(), c.env.begin(), c.env.end());
        ProcessResult r = run_capture(c.where, c.args, env);
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.err;
        ASSERT_EQ(text_lines(r.err).size(), 1u) << r.err;
        // A match at position 0 makes the expected text a prefix: the partial names go on with a
        // number that the table cannot know.
        EXPECT_EQ(r.err.find(c.line), 0u) << r.err;
    }
    EXPECT_EQ(list_dir(dir), before);
    EXPECT_EQ(list_dir(empty), std::vector<std::string>());
}
