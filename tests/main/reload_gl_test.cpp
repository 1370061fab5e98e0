// Live reloads in one process, as the frame loop makes them when files are
// saved: the scene on screen built anew hundreds of times with the scroller
// and a track, a shader broken and fixed while its scene is on screen, and a
// switch to a scene whose files were broken while it was off screen.
#include <gtest/gtest.h>

#include <glad/gl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main/director.h"
#include "main/reload.h"
#include "scenes/scroller.h"
#include "scenes/trithing_steps.h"
#include "sync/device.h"
#include "sync/track.h"
#include "tests/support/gl_context.h"
#include "tests/support/process.h"

namespace {

const int RELOADS = 200;
// Every so many reloads the shader is broken first, and that reload keeps the scene.
const int BROKEN_EVERY = 4;
const int FRAME_EVERY = 25;
// Resident memory is compared between the medians of two windows of reloads,
// the first after the allocator has settled: a reload makes the new scene's
// programs, models, textures and cloud before it frees the old ones, so freed
// blocks and the driver's caches make the memory swing a little from reload to
// reload. A leak each reload of the particle arrays (1.5 MB), of the layers'
// vertices or of a float target (31.6 MB) grows it by far more than the limit
// over the 140 reloads between the windows.
const int WINDOW = 20;
const int FIRST_WINDOW_START = 40;
const long RSS_GROWTH_LIMIT_KB = 64 * 1024;

const char* const COMPOSE_SHADER = "shaders/glow_compose.frag.glsl";
const char* const TRITHING_COMPOSE_SHADER = "shaders/trithing_compose.frag.glsl";
const char* const TRITHING_SHADE_SHADER = "shaders/trithing_shade.frag.glsl";
// Compiles nowhere: the name is not declared.
const char* const BROKEN_SHADER = "#version 330\nout vec4 outColor;\nvoid main(void){outColor=vec4(no_such_name);}\n";
// A compose pass that paints the whole picture one green.
const char* const GREEN_SHADER = "#version 330\nin vec2 texcoord;\nout vec4 outColor;\n"
                                 "void main(void){outColor=vec4(0.0,0.75,0.0,1.0);}\n";

long median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Resident memory of this process, in kB.
long resident_kb(void) {
    std::string status = read_file("/proc/self/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : atol(status.c_str() + at + 6);
}

// A working directory like build/run whose shaders and textures are copies
// the test may change; the test process moves into it, with a file-mode
// device and the director started on the blobs scene.
class ReloadGl : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test_gl_context()) GTEST_SKIP() << "no X display";
        dir_ = make_temp_dir("reload-gl");
        std::string run = DEMO_RUN_DIR;
        ASSERT_EQ(system(("cp -r '" + run + "/shaders' '" + run + "/texture' '" + dir_ + "/'").c_str()), 0);
        ASSERT_EQ(symlink((run + "/models").c_str(), (dir_ + "/models").c_str()), 0);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        sync_device = device_create_at("sync");
        ASSERT_NE(sync_device, nullptr);
        trithing_forget_light_up_track();
        director_start();
        switch_track_ = device_get_track("global:switch");
        test_gl_error_count();
    }
    void TearDown() override {
        if (!sync_device) return;
        director_stop();
        device_destroy(sync_device);
        sync_device = nullptr;
        ASSERT_EQ(chdir(DEMO_RUN_DIR), 0);
    }
    // Sets the switch track to a scene and draws a frame with the scroller, as the frame loop does.
    void frame(int scene) {
        TrackKey key = {0, (float)scene, KEY_TYPE_STEP};
        ASSERT_EQ(put_key(switch_track_, &key), 0);
        director_draw_scene(0.0f);
        glClear(GL_DEPTH_BUFFER_BIT);
        director_draw_overlay(40.0f);
        glFinish();
    }
    std::string original(const char* shader) { return read_file(std::string(DEMO_RUN_DIR) + "/" + shader); }
    std::string dir_;
    SyncTrack* switch_track_ = nullptr;
};

}  // namespace

// The trithing scene on screen built anew 200 times (every fourth time from a
// broken shader, which keeps it as it was), with the scroller made anew and a
// track read again each time, as the frame loop does when those files are
// saved: the live GL objects stay exactly those of the start, and the memory
// in use does not creep up.
TEST_F(ReloadGl, HundredsOfReloadsLeaveTheLiveGlObjectsAndMemoryFlat) {
    frame(DIRECTOR_SCENE_TRITHING);
    ASSERT_EQ(active_scene, DIRECTOR_SCENE_TRITHING);
    const std::string track_file = track_file_path(sync_device->base_name, switch_track_->name);
    ASSERT_EQ(save_track_file(switch_track_, track_file.c_str()), 0);
    ReloadPlan plan;
    plan.changed[RELOAD_TRITHING] = {TRITHING_COMPOSE_SHADER};
    plan.changed[RELOAD_SCROLLER] = {SCROLLER_FONT_FILE};
    plan.changed[RELOAD_TRACKS] = {track_file};
    const std::string good = original(TRITHING_COMPOSE_SHADER);
    const GlObjectCounts start = test_gl_object_counts();
    std::vector<long> resident;
    for (int i = 1; i <= RELOADS; i++) {
        bool broken = i % BROKEN_EVERY == 0;
        ASSERT_TRUE(write_file(TRITHING_COMPOSE_SHADER, broken ? BROKEN_SHADER : good));
        testing::internal::CaptureStdout();  // the text program's progress lines
        testing::internal::CaptureStderr();
        reload_apply(plan);
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        std::string scene_line = std::string("reload: ") + TRITHING_COMPOSE_SHADER + " changed: trithing scene " +
                                 (broken ? "kept as it was, the new files cannot be used (" : "rebuilt (");
        ASSERT_NE(err.find(scene_line), std::string::npos) << "reload " << i << ": " << err;
        ASSERT_NE(err.find("reload: " SCROLLER_FONT_FILE " changed: scroller rebuilt ("), std::string::npos) << err;
        ASSERT_NE(err.find("reload: " + track_file + " changed: track global:switch reloaded ("), std::string::npos)
            << err;
        ASSERT_EQ(switch_track_->key_count, 1);
        // A frame now and then: here a frame takes far longer than a reload.
        if (i % FRAME_EVERY == 0) frame(DIRECTOR_SCENE_TRITHING);
        ASSERT_EQ(active_scene, DIRECTOR_SCENE_TRITHING);
        EXPECT_EQ(test_gl_object_counts(), start) << "reload " << i;
        resident.push_back(resident_kb());
    }

    std::vector<long> first(resident.begin() + FIRST_WINDOW_START, resident.begin() + FIRST_WINDOW_START + WINDOW);
    std::vector<long> last(resident.end() - WINDOW, resident.end());
    long growth = median(last) - median(first);
    EXPECT_LT(growth, RSS_GROWTH_LIMIT_KB) << "resident memory grew between the first and the last reloads";
    printf("resident memory: %ld MB after %d reloads, %ld MB after %d\n", median(first) / 1024,
           FIRST_WINDOW_START + WINDOW, median(last) / 1024, RELOADS);
}

// A shader of the scene on screen broken, changed and restored: the broken one
// prints its log and the frames stay exactly as they were; the changed one
// shows at once; the restored one gives the first frames back.
TEST_F(ReloadGl, ABrokenShaderKeepsTheSceneOnScreenUntilItIsFixed) {
    frame(DIRECTOR_SCENE_BLOBS);
    const std::vector<unsigned char> before = test_read_window();
    const GlObjectCounts objects = test_gl_object_counts();

    ASSERT_TRUE(write_file(COMPOSE_SHADER, BROKEN_SHADER));
    testing::internal::CaptureStderr();
    EXPECT_EQ(director_scene_changed(DIRECTOR_SCENE_BLOBS), DIRECTOR_RELOAD_KEPT);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("Shader compile log:\n"), 0u) << log;
    EXPECT_NE(log.find("no_such_name"), std::string::npos) << log;
    EXPECT_EQ(test_gl_object_counts(), objects) << "the failed build left objects behind";
    frame(DIRECTOR_SCENE_BLOBS);
    EXPECT_TRUE(test_read_window() == before) << "the kept scene draws differently";

    ASSERT_TRUE(write_file(COMPOSE_SHADER, GREEN_SHADER));
    EXPECT_EQ(director_scene_changed(DIRECTOR_SCENE_BLOBS), DIRECTOR_RELOAD_REBUILT);
    frame(DIRECTOR_SCENE_BLOBS);
    std::vector<unsigned char> green = test_read_window();
    // A corner away from the scroller: all the compose pass's green.
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1], 191);
    EXPECT_EQ(green[2], 0);

    ASSERT_TRUE(write_file(COMPOSE_SHADER, original(COMPOSE_SHADER)));
    EXPECT_EQ(director_scene_changed(DIRECTOR_SCENE_BLOBS), DIRECTOR_RELOAD_REBUILT);
    frame(DIRECTOR_SCENE_BLOBS);
    EXPECT_TRUE(test_read_window() == before) << "the restored shader draws differently";
    EXPECT_EQ(test_gl_object_counts(), objects);
}

// A model or a texture that became unreadable keeps the scene as it was, as a
// broken shader does; a scroller texture that cannot be read keeps the scroller.
TEST_F(ReloadGl, AnUnreadableModelOrTextureKeepsWhatIsOnScreen) {
    frame(DIRECTOR_SCENE_BLOBS);
    const std::vector<unsigned char> before = test_read_window();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    // The models folder is the build's, shared: it is swapped for one without the house.
    ASSERT_EQ(unlink("models"), 0);
    ASSERT_EQ(mkdir("models", 0777), 0);
    EXPECT_EQ(director_scene_changed(DIRECTOR_SCENE_BLOBS), DIRECTOR_RELOAD_KEPT);
    ASSERT_EQ(rmdir("models"), 0);
    ASSERT_EQ(symlink((std::string(DEMO_RUN_DIR) + "/models").c_str(), "models"), 0);

    const std::string bricks = read_file("texture/bricks_colour.tga");
    ASSERT_TRUE(write_file("texture/bricks_colour.tga", bricks.substr(0, bricks.size() / 2)));
    EXPECT_EQ(director_scene_changed(DIRECTOR_SCENE_BLOBS), DIRECTOR_RELOAD_KEPT);
    ASSERT_TRUE(write_file("texture/bricks_colour.tga", bricks));

    const Scroller scroller_before = scroller;
    ASSERT_EQ(unlink(SCROLLER_FONT_FILE), 0);
    EXPECT_FALSE(scroller_reload());
    EXPECT_EQ(scroller.font_texture, scroller_before.font_texture);
    EXPECT_EQ(scroller.text_program, scroller_before.text_program);

    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Impossible to open the file"), std::string::npos) << out;
    EXPECT_NE(err.find("texture/bricks_colour.tga has incomplete image"), std::string::npos) << err;
    EXPECT_NE(err.find("Unable to open " SCROLLER_FONT_FILE), std::string::npos) << err;
    frame(DIRECTOR_SCENE_BLOBS);
    EXPECT_TRUE(test_read_window() == before) << "the kept scene or scroller draws differently";
}

// The trithing scene's shader is broken while blobs is on screen. When the
// switch track asks for trithing, its build keeps the blobs scene on screen
// (drawn exactly as before, the failed build's GL state undone), says so once,
// and is not tried again on every frame; once the shader is fixed, the switch
// happens at the next frame.
TEST_F(ReloadGl, ASwitchToASceneWhoseFilesBrokeKeepsTheSceneOnScreen) {
    frame(DIRECTOR_SCENE_BLOBS);
    const std::vector<unsigned char> blobs = test_read_window();

    ASSERT_TRUE(write_file(TRITHING_SHADE_SHADER, BROKEN_SHADER));
    EXPECT_EQ(director_scene_changed(DIRECTOR_SCENE_TRITHING), DIRECTOR_RELOAD_DEFERRED);
    testing::internal::CaptureStderr();
    frame(DIRECTOR_SCENE_TRITHING);
    std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(active_scene, DIRECTOR_SCENE_BLOBS);
    EXPECT_TRUE(test_read_window() == blobs) << "the blobs scene draws differently after the failed switch";
    EXPECT_NE(first.find("Shader compile log:\n"), std::string::npos) << first;
    EXPECT_NE(first.find("reload: trithing scene not shown at the switch"), std::string::npos) << first;

    testing::internal::CaptureStderr();
    frame(DIRECTOR_SCENE_TRITHING);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the failed build was tried again";
    EXPECT_EQ(active_scene, DIRECTOR_SCENE_BLOBS);

    ASSERT_TRUE(write_file(TRITHING_SHADE_SHADER, original(TRITHING_SHADE_SHADER)));
    EXPECT_EQ(director_scene_changed(DIRECTOR_SCENE_TRITHING), DIRECTOR_RELOAD_DEFERRED);
    frame(DIRECTOR_SCENE_TRITHING);
    EXPECT_EQ(active_scene, DIRECTOR_SCENE_TRITHING);
    frame(DIRECTOR_SCENE_BLOBS);
    EXPECT_EQ(active_scene, DIRECTOR_SCENE_BLOBS);
    EXPECT_TRUE(test_read_window() == blobs);
}
