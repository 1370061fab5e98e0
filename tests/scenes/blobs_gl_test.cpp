// The blobs scene under a real GL context: build and free without leaks,
// tracks that survive a rebuild, and a rendered frame that shows the scene.
#include <gtest/gtest.h>

#include <glad/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "scenes/blobs.h"
#include "sync/device.h"
#include "sync/track.h"
#include "tests/support/gl_context.h"

namespace {

const char* const TRACK_NAMES[] = {"blobs:rot.x",   "blobs:rot.y",   "blobs:rot.z", "blobs:blob1.t",
                                   "blobs:blob2.t", "blobs:blob3.t", "blobs:radius"};

void key(const char* track, int row, float value) {
    TrackKey k = {row, value, KEY_TYPE_LINEAR};
    ASSERT_EQ(put_key(device_get_track(track), &k), 0);
}

// The window's pixels after a frame, top row first, as floats 0..1.
struct Frame {
    std::vector<unsigned char> rgb;
    glm::vec3 at(int x, int y) const {
        const unsigned char* p = &rgb[((size_t)(1079 - y) * 1920 + x) * 3];
        return glm::vec3(p[0], p[1], p[2]) / 255.0f;
    }
};

Frame read_window(void) {
    return Frame{test_read_window()};
}

// Statistics of a box of the frame.
struct Region {
    glm::vec3 mean{0.0f};
    float luminance_spread = 0.0f;  // standard deviation of the luminance
    int colourful = 0;              // bright, saturated pixels (glowing cubes)
    int window_light = 0;           // warm lamplight pixels (house windows)
    int brick = 0;                  // red pixels (the floor's bricks)
    int pixels = 0;
};

Region measure(const Frame& f, int x0, int y0, int x1, int y1) {
    Region r;
    double sum = 0.0, sum_sq = 0.0;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            glm::vec3 c = f.at(x, y);
            float hi = fmaxf(c.r, fmaxf(c.g, c.b)), lo = fminf(c.r, fminf(c.g, c.b));
            float l = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
            r.mean += c;
            sum += l;
            sum_sq += (double)l * l;
            r.colourful += hi > 0.45f && hi - lo > 0.2f && c.b > c.g * 0.8f;
            r.window_light += c.r > 0.55f && c.g > 0.4f && c.b < c.r * 0.75f;
            r.brick += c.r > 0.12f && c.r > c.b * 1.3f && c.r > c.g * 1.3f;
            r.pixels++;
        }
    }
    r.mean /= (float)r.pixels;
    double mean = sum / r.pixels;
    r.luminance_spread = (float)sqrt(fmax(0.0, sum_sq / r.pixels - mean * mean));
    return r;
}

class BlobsGl : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test_gl_context()) GTEST_SKIP() << "no display";
        // The working directory holds the show's track files; these tests key their own.
        sync_device = device_create_at("blobs_gl_test_has_no_files");
        ASSERT_NE(sync_device, nullptr);
        test_gl_error_count();
    }
    void TearDown() override {
        if (sync_device) device_destroy(sync_device);
        sync_device = nullptr;
    }
};

}  // namespace

TEST_F(BlobsGl, BuildFreeBuildKeepsTracksAndLeaksNothing) {
    GlObjectCounts before = test_gl_object_counts();
    blobs_build();
    EXPECT_EQ(test_gl_error_count(), 0);
    GlObjectCounts built = test_gl_object_counts();
    EXPECT_EQ(built.textures - before.textures, 8);  // four images, four float targets
    EXPECT_EQ(built.buffers - before.buffers, 3);
    EXPECT_EQ(built.programs - before.programs, 5);
    EXPECT_EQ(built.framebuffers - before.framebuffers, 3);
    EXPECT_EQ(built.renderbuffers - before.renderbuffers, 3);

    // The seven tracks, registered in order.
    ASSERT_EQ(sync_device->num_tracks, 7u);
    for (int i = 0; i < 7; i++) EXPECT_STREQ(sync_device->track_table[i]->name, TRACK_NAMES[i]);
    SyncTrack* tracks[7];
    for (int i = 0; i < 7; i++) tracks[i] = sync_device->track_table[i];
    key("blobs:radius", 0, 2.5f);
    key("blobs:radius", 32, 1.5f);
    key("blobs:rot.y", 8, 0.7f);

    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.08f);
    EXPECT_FLOAT_EQ(clear[1], 0.04f);
    EXPECT_FLOAT_EQ(clear[2], 0.04f);
    EXPECT_FLOAT_EQ(clear[3], 0.0f);

    blobs_free();
    EXPECT_EQ(test_gl_error_count(), 0);
    EXPECT_TRUE(test_gl_object_counts() == before) << "objects left behind by blobs_free";

    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);  // as the other scene would
    blobs_build();
    EXPECT_TRUE(test_gl_object_counts() == built);
    ASSERT_EQ(sync_device->num_tracks, 7u);
    for (int i = 0; i < 7; i++) EXPECT_EQ(sync_device->track_table[i], tracks[i]);
    EXPECT_EQ(tracks[6]->key_count, 2);
    EXPECT_EQ(track_value_at(tracks[6], 0.0), 2.5);
    EXPECT_EQ(track_value_at(tracks[1], 8.0), 0.7f);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.08f);
    EXPECT_FLOAT_EQ(clear[3], 0.0f);
    blobs_free();
    EXPECT_TRUE(test_gl_object_counts() == before);
    EXPECT_EQ(test_gl_error_count(), 0);
}

TEST_F(BlobsGl, FrameShowsCubesHousesAndFloor) {
    // A camera looking down a little and turned, three metaballs spread along their knot.
    key("blobs:rot.x", 0, 0.35f);
    key("blobs:rot.y", 0, 0.3f);
    key("blobs:blob1.t", 0, 0.0f);
    key("blobs:blob2.t", 0, 2.1f);
    key("blobs:blob3.t", 0, 4.2f);
    key("blobs:radius", 0, 2.5f);
    blobs_build();
    blobs_render_at_row(3.0f);
    glFinish();
    EXPECT_EQ(test_gl_error_count(), 0);

    // What the scroller drawn next relies on.
    GLint value = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE2);
    for (GLenum unit = GL_TEXTURE0; unit <= GL_TEXTURE2; unit++) {
        glActiveTexture(unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        EXPECT_EQ(value, 0);
    }
    glActiveTexture(GL_TEXTURE2);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_NE(value, 0);

    Frame frame = read_window();
    Region field = measure(frame, 900, 200, 1140, 400);
    Region houses = measure(frame, 0, 300, 700, 720);
    Region floor = measure(frame, 0, 960, 1920, 1080);
    Region sky = measure(frame, 0, 0, 1920, 80);
    // Glowing cubes where the metaballs are.
    EXPECT_GT(field.colourful, field.pixels / 10);
    // Lit windows in the rings of houses.
    EXPECT_GT(houses.window_light, 300);
    // Red bricks with dark joints under the camera.
    EXPECT_GT(floor.brick, floor.pixels / 4);
    EXPECT_GT(floor.luminance_spread, 0.03f);
    // A dark, warm sky of the clear colour: nothing drawn there.
    EXPECT_LT(sky.mean.r, 0.2f);
    EXPECT_GE(sky.mean.r, sky.mean.b);
    EXPECT_EQ(sky.colourful, 0);

    // Without strength the field disappears, and the rest of the picture stays.
    key("blobs:radius", 0, 0.0f);
    blobs_render_at_row(3.0f);
    glFinish();
    EXPECT_EQ(test_gl_error_count(), 0);
    Frame empty = read_window();
    EXPECT_LT(measure(empty, 900, 200, 1140, 400).colourful, field.colourful / 20);
    EXPECT_GT(measure(empty, 0, 300, 700, 720).window_light, 300);
    // The glow: the sky just above the top of the field is lit by the cubes.
    int top = 0;
    while (top < 400 && measure(frame, 960, top, 1080, top + 1).colourful == 0) top++;
    ASSERT_LT(top, 400);
    ASSERT_GT(top, 40);
    glm::vec3 halo = measure(frame, 960, top - 12, 1080, top - 3).mean;
    glm::vec3 sky_there = measure(empty, 960, top - 12, 1080, top - 3).mean;
    EXPECT_GT(halo.b, sky_there.b + 0.004f) << "field top at y " << top;
    blobs_free();
}
