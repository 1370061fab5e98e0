// The real demo in file mode picking up files saved while it plays, seen on
// the screen: a shader changed, broken and fixed while its scene is on screen,
// the scroller's font replaced by writing beside it and renaming, and a track
// file rebuilt by synctool, then cut short.
//
// The demo runs in a working directory of its own with copies of the shaders
// and textures, held on a row by the frame probe, so that every frame at that
// row is the same picture until a file changes it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "sync/track.h"
#include "tests/e2e/e2e_screens.h"
#include "tests/e2e/e2e_support.h"

namespace {

// Generous: a loaded machine draws a frame of either scene in well over a second.
const double STEP_TIMEOUT = 90;

const char* const COMPOSE_SHADER = "shaders/glow_compose.frag.glsl";
const char* const FONT = "texture/font.tga";
const char* const BROKEN_SHADER = "#version 330\nout vec4 outColor;\nvoid main(void){outColor=vec4(no_such_name);}\n";
// A compose pass that paints the whole picture one green.
const char* const GREEN_SHADER = "#version 330\nin vec2 texcoord;\nout vec4 outColor;\n"
                                 "void main(void){outColor=vec4(0.0,0.75,0.0,1.0);}\n";

// A working directory like build/run whose shaders and textures are copies the test may change.
std::string reload_run_dir(const std::string& name) {
    std::string dir = e2e_run_dir(name);
    if (dir.empty()) return "";
    for (const char* folder : {"shaders", "texture"}) {
        std::string copy = "rm '" + dir + "/" + folder + "' && cp -r '" DEMO_RUN_DIR "/" + folder + "' '" + dir + "/'";
        if (system(copy.c_str()) != 0) return "";
    }
    return dir;
}

// Writes the track files of a camera over the metaballs and a switch value.
bool write_show_tracks(const std::string& dir, float switch_value) {
    const std::vector<std::pair<const char*, std::vector<FileKey>>> tracks = {
        {"blobs:rot.x", {{0, 0.35f, KEY_TYPE_LINEAR}}},
        {"blobs:radius", {{0, 2.5f, KEY_TYPE_LINEAR}}},
        {"global:switch", {{0, switch_value, KEY_TYPE_STEP}}},
        {"trithing:scale.outer", {{0, 1.0f, KEY_TYPE_LINEAR}}},
    };
    for (const auto& t : tracks)
        if (!write_file(dir + "/" + e2e_track_file_name(t.first), e2e_track_file(t.second))) return false;
    return true;
}

// How often text occurs in a string.
int occurrences(const std::string& in, const std::string& text) {
    int n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) n++;
    return n;
}

// Waits until the demo's standard error holds text at least count times.
bool wait_for_err(const DemoRun& demo, const std::string& text, int count = 1) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(STEP_TIMEOUT);
    while (std::chrono::steady_clock::now() < deadline) {
        if (occurrences(read_file(demo.dir + "/demo-err.txt"), text) >= count) return true;
        if (!demo.running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A screenshot of the next frame the demo presents, the demo stopped after it.
Screen next_frame(DemoRun& demo, const std::string& hold) {
    if (!demo.stop_after_next_frame(hold, STEP_TIMEOUT)) return Screen();
    return e2e_screenshot();
}

// Lets a stopped demo play on, still held.
void play_on(DemoRun& demo, const std::string& hold) {
    demo.control(hold);
    demo.resume();
}

// How many pixels of a box are the scroller's orange, and how many blue.
struct TextColours {
    int orange = 0, blue = 0;
};
TextColours text_colours(const Screen& s, int x0, int y0, int x1, int y1) {
    TextColours c;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const unsigned char* p = &s.rgb[((size_t)y * E2E_SCREEN_WIDTH + x) * 3];
            c.orange += e2e_is_text_pixel(p);
            c.blue += p[2] > 200 && p[2] - p[0] > 60 && p[1] > 110;
        }
    return c;
}

// The save of each test's pictures when it failed, for a person to look at.
void keep_screens(const std::string& dir, const std::vector<std::pair<const char*, const Screen*>>& screens) {
    if (!::testing::Test::HasFailure()) return;
    for (const auto& s : screens)
        if (!s.second->rgb.empty()) e2e_save_screen(*s.second, dir + "/" + s.first + ".ppm");
}

}  // namespace

TEST(Reload, AShaderChangedBrokenAndFixedWhileItsSceneIsOnScreen) {
    std::string dir = reload_run_dir("reload-shader");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(write_show_tracks(dir, 0.0f));
    const std::string original = read_file(dir + "/" + COMPOSE_SHADER);
    DemoRun demo;
    ASSERT_TRUE(demo.start(dir, "hold 2"));
    ASSERT_TRUE(demo.wait_settled(2, STEP_TIMEOUT));
    Screen before = next_frame(demo, "hold 2");
    EXPECT_TRUE(e2e_shows_scene(before, false));

    // Changed: the next frames are the new shader's.
    ASSERT_TRUE(write_file(dir + "/" + COMPOSE_SHADER, GREEN_SHADER));
    play_on(demo, "hold 2");
    ASSERT_TRUE(wait_for_err(demo, "reload: shaders/glow_compose.frag.glsl changed: blobs scene rebuilt ("));
    Screen green = next_frame(demo, "hold 2");
    MeanColour corner = e2e_mean(green, 0, 0, 400, 150);
    EXPECT_NEAR(corner.r, 0, 1);
    EXPECT_NEAR(corner.g, 191, 1);
    EXPECT_NEAR(corner.b, 0, 1);

    // Broken: its log, and the picture and the process carry on as they were.
    ASSERT_TRUE(write_file(dir + "/" + COMPOSE_SHADER, BROKEN_SHADER));
    play_on(demo, "hold 2");
    ASSERT_TRUE(wait_for_err(demo, "blobs scene kept as it was, the new files cannot be used"));
    Screen kept = next_frame(demo, "hold 2");
    EXPECT_TRUE(kept == green) << "the frames after the broken shader differ from those before it";
    std::string err = read_file(dir + "/demo-err.txt");
    EXPECT_NE(err.find("Shader compile log:\n"), std::string::npos) << err;
    EXPECT_NE(err.find("no_such_name"), std::string::npos) << err;
    EXPECT_EQ(err.find("(closing)"), std::string::npos) << err;

    // Fixed: the first picture comes back.
    ASSERT_TRUE(write_file(dir + "/" + COMPOSE_SHADER, original));
    play_on(demo, "hold 2");
    ASSERT_TRUE(wait_for_err(demo, "blobs scene rebuilt (", 2));
    Screen fixed = next_frame(demo, "hold 2");
    EXPECT_TRUE(fixed == before) << "the fixed shader draws another picture than before";

    demo.press_escape();
    ProcessResult r = demo.finish(STEP_TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, "reload: "), 3) << r.err;
    keep_screens(dir, {{"before", &before}, {"green", &green}, {"kept", &kept}, {"fixed", &fixed}});
}

// The font is written beside and renamed over, as careful tools save: the
// scroller is made anew once, and its text shows in the new colours.
TEST(Reload, AFontReplacedByRenamingIsPickedUpOnce) {
    std::string dir = reload_run_dir("reload-font");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(write_show_tracks(dir, 1.0f));
    DemoRun demo;
    ASSERT_TRUE(demo.start(dir, "jump 40"));
    ASSERT_TRUE(demo.wait_settled(40, STEP_TIMEOUT));
    Screen before = next_frame(demo, "jump 40");
    const double row = 40 + E2E_HELD_ROW_FRACTION;
    EXPECT_TRUE(e2e_scroller_at(before, row));
    // The line of text, from the first cell to the screen's right edge.
    int x = (int)(3000 - 35.0 * row), y = (int)(60.0f * sinf((float)row) + 120.0f);
    int top = E2E_SCREEN_HEIGHT - (y + SCROLLER_CELL_SIZE), bottom = E2E_SCREEN_HEIGHT - y;
    TextColours was = text_colours(before, x, top, E2E_SCREEN_WIDTH, bottom);
    EXPECT_GT(was.orange, 1000);
    EXPECT_EQ(was.blue, 0);

    // The same atlas with red and blue swapped: orange glyphs turn blue.
    std::string font = read_file(dir + "/" + FONT);
    ASSERT_GT(font.size(), 18u);
    int pixel_bytes = (unsigned char)font[16] / 8;
    for (size_t at = 18; at + 2 < font.size(); at += (size_t)pixel_bytes) std::swap(font[at], font[at + 2]);
    ASSERT_TRUE(write_file_atomically((dir + "/" + FONT).c_str(), font.data(), font.size()));
    play_on(demo, "jump 40");
    ASSERT_TRUE(wait_for_err(demo, "reload: texture/font.tga changed: scroller rebuilt ("));
    Screen after = next_frame(demo, "jump 40");
    TextColours now = text_colours(after, x, top, E2E_SCREEN_WIDTH, bottom);
    EXPECT_EQ(now.orange, 0);
    EXPECT_GT(now.blue, was.orange / 2);
    // Frames go by: the save is not taken again.
    ASSERT_TRUE(demo.stop_at(demo.status().frames + 3, "jump 40", STEP_TIMEOUT));

    demo.press_escape();
    ProcessResult r = demo.finish(STEP_TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, "reload: "), 1) << r.err;
    EXPECT_EQ(occurrences(r.out, "Compiling shader : shaders/text.vert.glsl"), 2) << r.out;
    keep_screens(dir, {{"before", &before}, {"after", &after}});
}

// synctool build rewrites the switch track's file while the demo plays from
// files: the scene changes at the next frames. A file cut short afterwards
// keeps the keys the track had, with the reader's line.
TEST(Reload, ATrackFileRebuiltBySynctoolChangesTheShowAndACutOneIsRefused) {
    std::string dir = reload_run_dir("reload-track");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(write_show_tracks(dir, 0.0f));
    DemoRun demo;
    ASSERT_TRUE(demo.start(dir, "hold 2"));
    ASSERT_TRUE(demo.wait_settled(2, STEP_TIMEOUT));
    Screen blobs = next_frame(demo, "hold 2");
    EXPECT_TRUE(e2e_shows_scene(blobs, false));

    ASSERT_TRUE(write_file(dir + "/show.tracks", "track global:switch\n0 1 step\n"));
    ProcessResult build = run_program({SYNCTOOL_PATH, "build", dir + "/show.tracks", dir});
    ASSERT_EQ(build.status, 0) << build.err;
    play_on(demo, "hold 2");
    ASSERT_TRUE(wait_for_err(demo, "reload: sync_global-3Aswitch.track changed: track global:switch reloaded ("));
    // Not the first frame of the scene: that one shades the outer layer with
    // the model's normals, the later ones with its faces'.
    ASSERT_TRUE(demo.stop_after_next_frame("hold 2", STEP_TIMEOUT));
    Screen trithing = next_frame(demo, "hold 2");
    EXPECT_TRUE(e2e_shows_scene(trithing, true));

    const std::string path = dir + "/" + e2e_track_file_name("global:switch");
    std::string bytes = read_file(path);
    ASSERT_TRUE(write_file(path, bytes.substr(0, bytes.size() - 3)));
    play_on(demo, "hold 2");
    ASSERT_TRUE(wait_for_err(demo, "track global:switch kept its keys ("));
    Screen still = next_frame(demo, "hold 2");
    EXPECT_TRUE(still == trithing) << "the refused file changed the picture";
    std::string err = read_file(dir + "/demo-err.txt");
    EXPECT_NE(err.find("sync_global-3Aswitch.track: track file refused, previous keys kept: "), std::string::npos)
        << err;

    demo.press_escape();
    ProcessResult r = demo.finish(STEP_TIMEOUT);
    EXPECT_EQ(r.status, 0) << r.err;
    keep_screens(dir, {{"blobs", &blobs}, {"trithing", &trithing}, {"still", &still}});
}
