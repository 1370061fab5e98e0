// The README's run command on a machine without a display: the real script,
// run for a few seconds on a virtual screen of its own without the video,
// saves screenshots of the show where its last line says they are, each a
// real picture.
#include <gtest/gtest.h>

#include <dirent.h>

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

// Seconds from the demo's first frame, which the script waits for.
const char* const RUN_SECONDS = "4";

// The screenshot files of a folder, in the order they were taken.
std::vector<std::string> screenshots_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.compare(0, 5, "shot-") == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".png")
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Spread of the picture's brightness, 0 to 255: 0 for a screen of one colour.
double brightness_spread(const unsigned char* rgb, size_t pixels) {
    double sum = 0, squares = 0;
    for (size_t i = 0; i < pixels; i++) {
        double y = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
        sum += y;
        squares += y * y;
    }
    double mean = sum / (double)pixels;
    return std::sqrt(std::max(0.0, squares / (double)pixels - mean * mean));
}

}  // namespace

TEST(RunCommand, SavesScreenshotsOfTheShowWhereItSays) {
    // DISPLAY is taken away so that the script starts its own virtual screen,
    // as it does on a machine without a display; the build is the test's own.
    ProcessResult r = run_program({"/usr/bin/env", "-u", "DISPLAY", "bash", DEMO_SOURCE_DIR "/scripts/run-demo.sh"},
                                  "",
                                  {"DEMO_BUILD=0", std::string("DEMO_BUILD_DIR=") + DEMO_BINARY_DIR,
                                   std::string("DEMO_SECONDS=") + RUN_SECONDS, "DEMO_VIDEO=0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // "... Screenshots (COUNT): DIR/"
    size_t at = r.out.find("Screenshots");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    std::string dir = line.substr(line.find(": ") + 2);
    EXPECT_EQ(dir, std::string(DEMO_BINARY_DIR) + "/screenshots/");

    std::vector<std::string> shots = screenshots_in(dir);
    ASSERT_FALSE(shots.empty()) << "nothing in " << dir;
    EXPECT_EQ(line.compare(0, line.find(": "), "Screenshots (" + std::to_string(shots.size()) + ")"), 0) << line;
    // Each shows the show: a black or one-coloured screen has no spread.
    for (const std::string& name : shots) {
        int width = 0, height = 0, channels = 0;
        unsigned char* rgb = stbi_load((dir + name).c_str(), &width, &height, &channels, 3);
        ASSERT_NE(rgb, nullptr) << name << " is not a picture";
        EXPECT_EQ(width, E2E_SCREEN_WIDTH) << name;
        EXPECT_EQ(height, E2E_SCREEN_HEIGHT) << name;
        EXPECT_GT(brightness_spread(rgb, (size_t)width * (size_t)height), 10.0) << name << " is blank";
        stbi_image_free(rgb);
    }
}
