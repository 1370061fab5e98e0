// demo --window: an ordinary window of the asked size, not the fullscreen one,
// showing the fullscreen picture scaled down; Escape and closing the window
// both end the run cleanly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sync/track.h"
#include "tests/e2e/e2e_screens.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/window_close.h"

namespace {

const double STEP_TIMEOUT = 90;
// The held row: the scroller is on screen there, over the trithing scene.
const int ROW = 40;
const std::string HOLD = "jump 40";

// Where a window is on the screen and how large.
struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

// The X window of the demo, or empty. A sanitized demo on a busy machine takes a while to open it.
std::string window_id(const DemoRun& demo) {
    for (int i = 0; i < 10 * (int)STEP_TIMEOUT && demo.running(); i++) {
        std::string id = shell_output("xdotool search --pid " + std::to_string(demo.pid()) + " 2>/dev/null | head -n1");
        if (!id.empty()) return id.substr(0, id.find('\n'));
        usleep(100000);
    }
    return "";
}

Geometry geometry(const std::string& id) {
    Geometry g;
    std::string info = shell_output("xwininfo -id " + id);
    auto field = [&](const char* name) {
        size_t at = info.find(name);
        return at == std::string::npos ? -1 : atoi(info.c_str() + at + strlen(name));
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.width = field("Width:");
    g.height = field("Height:");
    return g;
}

// The trithing scene with a stretched shell and the scroller over it.
bool write_tracks(const std::string& dir) {
    const std::vector<std::pair<const char*, std::vector<FileKey>>> tracks = {
        {"global:switch", {{0, 1.0f, KEY_TYPE_STEP}}},
        {"trithing:scale.outer", {{0, 1.0f, KEY_TYPE_LINEAR}}},
        {"trithing:scale.middle", {{0, 0.8f, KEY_TYPE_LINEAR}}},
        {"trithing:lightUp", {{0, 0.5f, KEY_TYPE_LINEAR}}},
    };
    for (const auto& t : tracks)
        if (!write_file(dir + "/" + e2e_track_file_name(t.first), e2e_track_file(t.second))) return false;
    return true;
}

// A screen scaled down by a whole factor, each pixel the mean of its block.
std::vector<double> shrink(const Screen& s, int factor) {
    int w = E2E_SCREEN_WIDTH / factor, h = E2E_SCREEN_HEIGHT / factor;
    std::vector<double> out((size_t)w * h * 3, 0.0);
    for (int y = 0; y < h * factor; y++)
        for (int x = 0; x < w * factor; x++)
            for (int c = 0; c < 3; c++)
                out[((size_t)(y / factor) * w + x / factor) * 3 + c] +=
                    s.rgb[((size_t)y * E2E_SCREEN_WIDTH + x) * 3 + c] / (double)(factor * factor);
    return out;
}

// A box of the screen, top row first.
std::vector<double> crop(const Screen& s, const Geometry& g) {
    std::vector<double> out;
    for (int y = g.y; y < g.y + g.height; y++)
        for (int x = g.x; x < g.x + g.width; x++)
            for (int c = 0; c < 3; c++) out.push_back(s.rgb[((size_t)y * E2E_SCREEN_WIDTH + x) * 3 + c]);
    return out;
}

// How many pixels of a box of the screen are the scroller's orange.
int text_pixels(const Screen& s, const Geometry& g) {
    int n = 0;
    for (int y = g.y; y < g.y + g.height; y++)
        for (int x = g.x; x < g.x + g.width; x++)
            n += e2e_is_text_pixel(&s.rgb[((size_t)y * E2E_SCREEN_WIDTH + x) * 3]);
    return n;
}

// The mean difference of two pictures of the same size, 0 to 255.
double mean_difference(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) sum += std::fabs(a[i] - b[i]);
    return sum / (double)a.size();
}

// Runs the demo with the arguments until it settles on the held row; the
// screen then, and the window's geometry.
struct Shown {
    Screen screen;
    Geometry window;
};
Shown show(DemoRun& demo, const std::string& dir, const std::vector<std::string>& args) {
    Shown shown;
    if (!demo.start(dir, HOLD, {}, "", args)) return shown;
    std::string id = window_id(demo);
    if (id.empty() || !demo.wait_settled(ROW, STEP_TIMEOUT) || !demo.stop_after_next_frame(HOLD, STEP_TIMEOUT))
        return shown;
    shown.screen = e2e_screenshot();
    shown.window = geometry(id);
    return shown;
}

}  // namespace

TEST(Window, TheWindowHasTheAskedSizeAndShowsTheFullscreenPictureScaled) {
    std::string dir = e2e_run_dir("window");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(write_tracks(dir));

    DemoRun fullscreen;
    Shown full = show(fullscreen, dir, {});
    ASSERT_FALSE(full.screen.rgb.empty());
    EXPECT_EQ(full.window.width, E2E_SCREEN_WIDTH);
    EXPECT_EQ(full.window.height, E2E_SCREEN_HEIGHT);
    EXPECT_TRUE(e2e_shows_scene(full.screen, true));
    EXPECT_TRUE(e2e_scroller_at(full.screen, ROW + E2E_HELD_ROW_FRACTION));
    fullscreen.press_escape();
    EXPECT_EQ(fullscreen.finish(STEP_TIMEOUT).status, 0);

    struct Case {
        std::vector<std::string> args;
        int width, height, factor;
    };
    const Case cases[] = {{{"--window"}, 960, 540, 2}, {{"--window=640x360"}, 640, 360, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        DemoRun windowed;
        Shown small = show(windowed, dir, c.args);
        ASSERT_FALSE(small.screen.rgb.empty());
        EXPECT_EQ(small.window.width, c.width);
        EXPECT_EQ(small.window.height, c.height);
        // Nothing of it outside its window: the rest of the screen stays black.
        MeanColour outside = e2e_mean(small.screen, c.width + 10, 0, E2E_SCREEN_WIDTH, E2E_SCREEN_HEIGHT);
        EXPECT_LT(outside.r + outside.g + outside.b, 1.0);
        // The window's picture against the fullscreen picture scaled down by
        // box filtering: the same within the rounding of the two filters.
        double difference = mean_difference(crop(small.screen, small.window), shrink(full.screen, c.factor));
        EXPECT_LT(difference, 2.0) << "mean difference per channel";
        printf("%s: mean difference %.2f of 255\n", c.args[0].c_str(), difference);
        // The scroller is there too, only smaller: as many glyph pixels as the
        // fullscreen picture has for the window's area, give or take the edges.
        int full_text = text_pixels(full.screen, {0, 0, E2E_SCREEN_WIDTH, E2E_SCREEN_HEIGHT});
        int window_text = text_pixels(small.screen, small.window);
        EXPECT_GT(full_text, 1000);
        EXPECT_GT(window_text, full_text / (c.factor * c.factor) / 2);
        EXPECT_LT(window_text, full_text / (c.factor * c.factor) * 2);
        if (::testing::Test::HasFailure()) e2e_save_screen(small.screen, dir + "/window-" + c.args[0] + ".ppm");
        windowed.press_escape();
        EXPECT_EQ(windowed.finish(STEP_TIMEOUT).status, 0);
    }
}

TEST(Window, ClosingTheWindowEndsTheRunCleanly) {
    std::string dir = e2e_run_dir("window-close");
    ASSERT_FALSE(dir.empty());
    DemoRun demo;
    ASSERT_TRUE(demo.start(dir, "hold 0", {}, "", {"--window"}));
    std::string id = window_id(demo);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(demo.wait_frames(2, STEP_TIMEOUT));
    ASSERT_TRUE(e2e_send_close(strtoul(id.c_str(), nullptr, 10)));
    ProcessResult r = demo.finish(STEP_TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
}
