// The demo's command line, and where the picture lies in an ordinary window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/status.h"
#include "main/shell.h"
#include "tests/support/process.h"

namespace {

// Gathers the three results of one parse. The refusal text is copied into a std::string because
// the buffer it was written to ends with parse().
struct Parsed {
    ShellCommand command;
    ShellOptions options;
    std::string why;
};

// Puts "demo" in front as argv[0], so a test lists only what follows the program name. Unlike the
// argv given to main, this array has no null pointer at its end, so the parser has to stop at the
// count.
Parsed parse(const std::vector<const char*>& args) {
    std::vector<const char*> argv = {"demo"};
    argv.insert(argv.end(), args.begin(), args.end());
    Parsed p;
    char why[256];
    p.command = shell_parse_command_line((int)argv.size(), argv.data(), &p.options, why, sizeof why);
    // The buffer is not cleared beforehand, so the parser must leave a terminated string in it on
    // success too; accepted command lines are expected to give an empty one.
    p.why = why;
    return p;
}

}  // namespace

TEST(CommandLine, NothingIsFullscreenAndTheWindowOptionTakesASize) {
    struct Case {
        std::vector<const char*> args;
        bool windowed;
        int width, height;
    };
    // With no arguments the size is still filled in, from the defaults. 16384 is accepted here
    // while 16385 is refused in the next test, which fixes the upper limit. Leading zeros are
    // plain decimal: 0640x0360 gives 640 by 360, not the octal 416 by 240.
    const Case cases[] = {
        {{}, false, SHELL_WINDOWED_WIDTH, SHELL_WINDOWED_HEIGHT},
        {{"--window"}, true, 960, 540},
        {{"--window=1280x720"}, true, 1280, 720},
        {{"--window=1x1"}, true, 1, 1},
        {{"--window=16384x16384"}, true, 16384, 16384},
        {{"--window=0640x0360"}, true, 640, 360},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        std::string line = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(p.command, SHELL_COMMAND_RUN) << line;
        EXPECT_EQ(p.options.windowed, c.windowed) << line;
        EXPECT_EQ(p.options.width, c.width) << line;
        EXPECT_EQ(p.options.height, c.height) << line;
        EXPECT_EQ(p.why, "") << line;
    }
    EXPECT_EQ(parse({"--help"}).command, SHELL_COMMAND_HELP);
    EXPECT_EQ(parse({"-h"}).command, SHELL_COMMAND_HELP);
    // Help wins over a valid option before it, but an argument after --help is refused, as the
    // next test's last row shows.
    EXPECT_EQ(parse({"--window", "--help"}).command, SHELL_COMMAND_HELP);
}

TEST(CommandLine, AnythingElseIsRefusedWithTheArgumentNamed) {
    // The argument to be refused must stand last in its row, since the check below looks for
    // args.back(). A size given as a separate argument and a repeated --window are each refused at
    // the second argument.
    const std::vector<std::vector<const char*>> cases = {
        {"--windowed"}, {"--window="}, {"--window=960"}, {"--window=960x"}, {"--window=x540"},
        {"--window=960x540x2"}, {"--window=0x540"}, {"--window=960x0"}, {"--window=16385x100"},
        {"--window=-960x540"}, {"--window=+960x540"}, {"--window=960X540"}, {"--window= 960x540"},
        {"--window=99999999999999999999x1"}, {"--window", "960x540"}, {"--window", "--window"},
        {"--fullscreen"}, {"-w"}, {""}, {"--help", "extra"},
    };
    for (const std::vector<const char*>& args : cases) {
        Parsed p = parse(args);
        std::string line;
        for (const char* a : args) line += std::string(a) + " ";
        EXPECT_EQ(p.command, SHELL_COMMAND_BAD) << line;
        EXPECT_EQ(p.why.find(args.back()), 0u) << line << ": " << p.why;
    }
}

// The real executable: the usage on stdout for --help; on stderr with status 2
// for a bad command line, before any window or sound is made.
TEST(CommandLine, TheDemoPrintsItsUsageAndEndsWithTheRightStatus) {
    const std::string demo = std::string(DEMO_RUN_DIR) + "/demo";
    ProcessResult help = run_program({demo, "--help"}, "", {"DISPLAY="});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, SHELL_USAGE);
    EXPECT_EQ(help.err, "");
    // The comparison with SHELL_USAGE would hold for whatever text it has; this makes sure that
    // the text mentions the window option.
    EXPECT_NE(help.out.find("--window[=WxH]"), std::string::npos);
    for (const char* bad : {"--window=big", "please"}) {
        ProcessResult r = run_program({demo, bad}, "", {"DISPLAY="});
        EXPECT_EQ(r.status, STATUS_USAGE) << bad;
        EXPECT_EQ(r.out, "") << bad;
        // The message starts with the bare name "demo", although the program was run by its full
        // path.
        EXPECT_EQ(r.err.find(std::string("demo: ") + bad + ": "), 0u) << r.err;
        EXPECT_NE(r.err.find(SHELL_USAGE), std::string::npos) << r.err;
    }
}

TEST(CommandLine, ThePictureFillsTheWindowAsFarAsItsProportionsAllow) {
    struct Case {
        int fb_width, fb_height;
        int x, y, width, height;
    };
    // The picture keeps 16:9. For 1000x1000 the height is 1000 * 9 / 16 = 562.5, rounded to 563,
    // and y is 437 / 2 = 218, so the odd pixel goes to the other bar. For 2000x540 the width is
    // 960 and x is 1040 / 2 = 520. For 1x1 the height 0.5625 rounds up to 1.
    const Case cases[] = {
        {960, 540, 0, 0, 960, 540},       // the same proportions: the whole window
        {1920, 1080, 0, 0, 1920, 1080},
        {1000, 1000, 0, 218, 1000, 563},  // taller: bars above and below (562.5 rounds up)
        {2000, 540, 520, 0, 960, 540},    // wider: bars left and right
        {1, 1, 0, 0, 1, 1},               // never less than nothing
    };
    for (const Case& c : cases) {
        int x, y, width, height;
        shell_fit_picture(c.fb_width, c.fb_height, &x, &y, &width, &height);
        EXPECT_EQ(x, c.x) << c.fb_width << "x" << c.fb_height;
        EXPECT_EQ(y, c.y) << c.fb_width << "x" << c.fb_height;
        EXPECT_EQ(width, c.width) << c.fb_width << "x" << c.fb_height;
        EXPECT_EQ(height, c.height) << c.fb_width << "x" << c.fb_height;
    }
}
