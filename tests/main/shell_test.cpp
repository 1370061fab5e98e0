// The demo executable end to end, on the X display the tests run under.
#include <gtest/gtest.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "main/shell.h"
#include "tests/support/gl_context.h"
#include "tests/support/process.h"

// The first two tests run the built demo as a separate process and judge it from outside, by its
// output, exit status, window geometry and screen pixels. The last one calls the key handler
// directly in this process, on a window from the test support code.
static const std::string DEMO = std::string(DEMO_RUN_DIR) + "/demo";

// The X window id of the demo's window, waiting up to a few seconds for it.
static std::string demo_window_id(void) {
    // 100 tries with 0.1 s sleeps wait about ten seconds, plus the time xdotool takes, before
    // giving up with an empty string.
    for (int i = 0; i < 100; i++) {
        std::string id = shell_output("xdotool search --name '^extremely basic window$' 2>/dev/null | head -n1");
        if (!id.empty()) return id.substr(0, id.find('\n'));
        usleep(100000);
    }
    return "";
}

TEST(Shell, WithoutADisplayInitFailsWithStatus255) {
    // Both variables are blanked because GLFW can reach a display through either X11 or Wayland.
    ProcessResult result = run_program({DEMO}, "", {"DISPLAY=", "WAYLAND_DISPLAY="}, DEMO_RUN_DIR);
    EXPECT_EQ(result.out, "Error in init\n");
    EXPECT_EQ(result.status, 255);
}

TEST(Shell, OpensAFullscreenWindowAndEscapeEndsTheRunCleanly) {
    RunningProgram demo = start_program({DEMO}, {}, DEMO_RUN_DIR);
    std::string id = demo_window_id();
    ASSERT_FALSE(id.empty()) << "no window appeared";
    std::string info = shell_output("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: 1920"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 1080"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left X:  0"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  0"), std::string::npos) << info;
    // Frames run: the screen shows more than the black of an empty window.
    std::string shot = make_temp_dir("shell") + "/screen.png";
    // The mean runs from 0 for black to 1 for white. A failed capture makes atof return 0, so it
    // counts as black and is tried again a second later.
    double brightness = 0;
    for (int i = 0; i < 60 && brightness < 0.01; i++) {
        sleep(1);
        shell_output("import -window root " + shot);
        brightness = atof(shell_output("convert " + shot + " -format '%[fx:mean]' info:").c_str());
    }
    EXPECT_GE(brightness, 0.01) << "nothing was drawn";
    ASSERT_TRUE(program_running(demo)) << "the demo ended by itself";

    // A release alone does nothing; a press closes the window.
    shell_output("xdotool keyup Escape");
    sleep(1);
    EXPECT_TRUE(program_running(demo)) << "a release closed the window";
    shell_output("xdotool key Escape");
    // xdotool's key command sends a press and a release, so this run sees the press that keyup
    // alone left out.
    ProcessResult result = finish_program(demo, 30);
    EXPECT_EQ(result.status, 0) << result.err;
}

TEST(Shell, OnlyAnEscapePressSetsTheCloseFlag) {
    GLFWwindow* w = test_gl_context();
    ASSERT_NE(w, nullptr);
    struct Case {
        int key, action;
        bool closes;
    };
    for (Case c : {Case{GLFW_KEY_ESCAPE, GLFW_RELEASE, false}, Case{GLFW_KEY_ESCAPE, GLFW_REPEAT, false},
                   Case{GLFW_KEY_SPACE, GLFW_PRESS, false}, Case{GLFW_KEY_ESCAPE, GLFW_PRESS, true}}) {
        // Clearing the flag first keeps one case's result from carrying over into the next.
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        on_key(w, c.key, 0, c.action, 0);
        EXPECT_EQ(glfwWindowShouldClose(w) == GLFW_TRUE, c.closes) << "key " << c.key << " action " << c.action;
    }
}
