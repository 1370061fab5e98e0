// The trithing scene on a real GL context: its resources, its tracks and what
// a frame draws. Runs in the demo's working directory for shaders and models.
//
// With TRITHING_SHOT_DIR set, the keyed frames are also saved there as PPM images.
#include <gtest/gtest.h>

#include <glad/gl.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/obj.h"
#include "assets/shader.h"
#include "scenes/random.h"
#include "scenes/trithing.h"
#include "scenes/trithing_steps.h"
#include "sync/device.h"
#include "tests/support/gl_context.h"

// Each test gets a fresh sync device that reads no track files, and leaves no scene built.
class TrithingGl : public ::testing::Test {
protected:
    // A failed assertion here makes gtest skip the test body. The device must exist before any
    // test keys a track, because the key helper and the scene both go through the global
    // sync_device.
    void SetUp() override {
        ASSERT_NE(test_gl_context(), nullptr) << "no X display";
        sync_device = device_create_at("trithing_gl_test_has_no_files");
        ASSERT_NE(sync_device, nullptr);
        // The previous test's device, and the track with it, are gone.
        trithing_forget_light_up_track();
        // The result is dropped on purpose: the call is made to clear errors left by an earlier
        // test, so that the closing check for zero in each test counts only its own GL calls.
        test_gl_error_count();
    }
    void TearDown() override {
        // A non-zero shade program is the sign that a scene is still built. This covers a test
        // stopped halfway by a failed ASSERT as well as one that has already freed the scene
        // itself.
        if (trithing_scene()->programs.shade) trithing_free();
        // The scene goes first because its layers hold track pointers that belong to the device.
        // The light-up pointer outlives trithing_free, so it has to be forgotten separately once
        // the device is gone.
        device_destroy(sync_device);
        sync_device = nullptr;
        trithing_forget_light_up_track();
    }
};

// Names come back in table order, which is the order in which the tracks were first asked for, so
// comparing the whole vector checks order and duplicates at once.
static std::vector<std::string> track_names(void) {
    std::vector<std::string> names;
    for (size_t i = 0; i < sync_device->num_tracks; i++) names.push_back(sync_device->track_table[i]->name);
    return names;
}

// Asking for the track creates it when it is missing, so keys can be set before trithing_build and
// the scene then finds the same track by name. ASSERT only leaves this helper, not the calling
// test.
static void key(const char* track, int32_t row, float value) {
    TrackKey k = {row, value, KEY_TYPE_LINEAR};
    ASSERT_EQ(put_key(device_get_track(track), &k), 0);
}

// Reads the vertices back from GL, so a test sees what the last frame uploaded and not the layer's
// own array in memory. The buffer stays bound to GL_ARRAY_BUFFER afterwards.
static std::vector<LayerVertex> buffer_contents(GLuint buffer, int32_t count) {
    std::vector<LayerVertex> contents(count);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)count * (GLsizeiptr)sizeof(LayerVertex), contents.data());
    return contents;
}

// One channel of a float target.
static std::vector<float> target_channel(GLuint texture, GLenum channel) {
    // One float per pixel, bottom row first. Each row is a multiple of four bytes, so GL's default
    // pack alignment adds no padding. The texture is bound on whichever unit is active, and that
    // unit is left without one.
    std::vector<float> pixels((size_t)SCREEN_WIDTH * SCREEN_HEIGHT);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, channel, GL_FLOAT, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

static void save_shot(const std::vector<unsigned char>& rgb, const char* name) {
    const char* directory = getenv("TRITHING_SHOT_DIR");
    if (!directory) return;
    std::string path = std::string(directory) + "/" + name + ".ppm";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fprintf(f, "P6\n%d %d\n255\n", SCREEN_WIDTH, SCREEN_HEIGHT);
    // The pixels start at the bottom row while PPM starts at the top, so rows are written from the
    // last to the first.
    for (int y = SCREEN_HEIGHT - 1; y >= 0; y--) fwrite(&rgb[(size_t)y * SCREEN_WIDTH * 3], 1, SCREEN_WIDTH * 3, f);
    fclose(f);
}

// Pixels whose eye distance says a layer covers them (the sky is 200 away).
static int layer_pixel_count(const std::vector<float>& distance) {
    int count = 0;
    // The comparison adds 0 or 1: a distance of 4 counts, the sky's 200 does not, and neither does
    // a particle further away than 20.
    for (float d : distance) count += d > 0.5f && d < 20.0f;
    return count;
}

TEST_F(TrithingGl, RegistersItsTracksInOrderWithLightUpLastAndOnlyOnce) {
    // This takes index 0, so the scene's four tracks land at 1 to 4 and the light-up track at 5.
    // The index checks below depend on that shift.
    device_get_track("global:switch");  // a track another part of the program made first
    trithing_build();
    const std::vector<std::string> built = {"global:switch", "trithing:scale.outer", "trithing:displace.inner",
                                            "trithing:scale.middle", "trithing:scale.inner"};
    EXPECT_EQ(track_names(), built);
    // Building does not ask for the light-up track; the first rendered frame does, which is what
    // puts it last in the table.
    EXPECT_EQ(trithing_light_up_track(), nullptr);
    const TrithingScene* scene = trithing_scene();
    // Only layer 0 is displaced, even though its track name ends in "inner"; the other two layers
    // keep a null track.
    EXPECT_EQ(scene->layers[0].displace_track, sync_device->track_table[2]);
    EXPECT_EQ(scene->layers[1].displace_track, nullptr);
    EXPECT_EQ(scene->layers[2].displace_track, nullptr);

    trithing_render_at_row(0.0f);
    std::vector<std::string> rendered = built;
    rendered.push_back("trithing:lightUp");
    EXPECT_EQ(track_names(), rendered);
    SyncTrack* light = trithing_light_up_track();
    EXPECT_EQ(light, sync_device->track_table[5]);

    trithing_free();
    // The track is owned by the device, so freeing the scene leaves the pointer valid, and the
    // second build and render must reuse it without adding a name.
    EXPECT_EQ(trithing_light_up_track(), light);
    trithing_build();
    trithing_render_at_row(1.0f);
    EXPECT_EQ(track_names(), rendered);
    EXPECT_EQ(trithing_light_up_track(), light);
    // Index 2 is the displace track, so the scale tracks skip it: layer 0 is at 1, layer 1 at 3
    // and layer 2 at 4.
    for (int j = 0; j < LAYER_COUNT; j++) EXPECT_EQ(scene->layers[j].scale_track, sync_device->track_table[j == 0 ? 1 : j + 2]);
    EXPECT_EQ(test_gl_error_count(), 0);
}

TEST_F(TrithingGl, BuildFreeBuildReleasesEveryObjectAndReloadsTheSameLayers) {
    random_seed(1);
    trithing_build();
    const TrithingScene* scene = trithing_scene();
    // The copy keeps the GL names for the checks after the free, but its vertex and particle
    // pointers dangle from then on. Their contents are therefore copied into vectors while the
    // scene is still built.
    TrithingScene first = *scene;
    glBindFramebuffer(GL_FRAMEBUFFER, first.framebuffer);
    GLint renderbuffer = 0;
    // The depth renderbuffer's name is asked from the framebuffer itself, which must happen before
    // trithing_free deletes that framebuffer.
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &renderbuffer);
    ASSERT_TRUE(glIsRenderbuffer((GLuint)renderbuffer));
    std::vector<LayerVertex> layers[LAYER_COUNT];
    for (int j = 0; j < LAYER_COUNT; j++) {
        ASSERT_GT(first.layers[j].vertex_count, 0) << j;
        layers[j].assign(first.layers[j].vertices, first.layers[j].vertices + first.layers[j].vertex_count);
    }
    std::vector<TrithingParticle> cloud(first.particles, first.particles + PARTICLE_COUNT);
    // Four programs with two shaders each fill the eight slots exactly; another program or shader
    // stage needs a larger array.
    GLuint shaders[8];
    GLsizei shader_count = 0;
    for (GLuint program : {first.programs.background, first.programs.shade, first.programs.particle,
                           first.programs.compose}) {
        GLsizei attached = 0;
        glGetAttachedShaders(program, 2, &attached, shaders + shader_count);
        EXPECT_EQ(attached, 2);
        shader_count += attached;
    }
    // GL only marks a current program for deletion and keeps it alive until another takes its
    // place, so glIsProgram turns false below only if trithing_free also stops using it.
    trithing_render_at_row(5.0f);  // leaves the compose program current
    trithing_free();

    for (GLuint program : {first.programs.background, first.programs.shade, first.programs.particle,
                           first.programs.compose})
        EXPECT_FALSE(glIsProgram(program)) << program;
    // A deleted shader likewise lives on while it is attached to a program, so this holds only
    // once both the shader and its program are released.
    for (GLsizei i = 0; i < shader_count; i++) EXPECT_FALSE(glIsShader(shaders[i])) << shaders[i];
    for (const TrithingLayer& layer : first.layers) EXPECT_FALSE(glIsBuffer(layer.buffer));
    EXPECT_FALSE(glIsBuffer(first.particle_buffer));
    EXPECT_FALSE(glIsTexture(first.targets.color));
    EXPECT_FALSE(glIsTexture(first.targets.depth));
    EXPECT_FALSE(glIsFramebuffer(first.framebuffer));
    EXPECT_FALSE(glIsRenderbuffer((GLuint)renderbuffer));
    EXPECT_EQ(scene->particles, nullptr);
    EXPECT_EQ(scene->displaced_vertices, nullptr);
    for (const TrithingLayer& layer : scene->layers) {
        EXPECT_EQ(layer.vertices, nullptr);
        EXPECT_EQ(layer.model, glm::mat4(1.0f));
    }

    // The new cloud continues the sequence from wherever it stands.
    random_seed(2);
    // The same seed is used for this fill and for the build, so the clouds match only if the build
    // draws no random numbers before it fills its particles.
    std::vector<TrithingParticle> expected_cloud(PARTICLE_COUNT);
    trithing_fill_particles(expected_cloud.data(), PARTICLE_COUNT);
    random_seed(2);
    trithing_build();
    for (int j = 0; j < LAYER_COUNT; j++) {
        ASSERT_EQ(scene->layers[j].vertex_count, (int32_t)layers[j].size()) << j;
        EXPECT_EQ(0, memcmp(scene->layers[j].vertices, layers[j].data(), layers[j].size() * sizeof(LayerVertex))) << j;
        EXPECT_EQ(scene->layers[j].centroid, first.layers[j].centroid) << j;
    }
    EXPECT_NE(0, memcmp(scene->particles, cloud.data(), PARTICLE_COUNT * sizeof(TrithingParticle)));
    EXPECT_EQ(0, memcmp(scene->particles, expected_cloud.data(), PARTICLE_COUNT * sizeof(TrithingParticle)));
    EXPECT_EQ(test_gl_error_count(), 0);
}

TEST_F(TrithingGl, BuildAndFreeLeaveNoHeapBehind) {
    // The driver's shader compiler settles its own caches over the first cycles,
    // a little less each time; the scene's arrays would come back whole.
    for (int i = 0; i < 4; i++) {
        trithing_build();
        trithing_free();
    }
    trithing_build();
    // Losing even one array of this size per cycle would add four of them over the measured cycles
    // and reach the limit, while smaller driver noise stays below it.
    long smallest_array = (long)trithing_scene()->layers[2].vertex_count * (long)sizeof(LayerVertex);
    trithing_free();
    ASSERT_GT(smallest_array, 0);
    const int cycles = 4;
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < cycles; i++) {
        trithing_build();
        trithing_free();
    }
    // Both readings are cast to signed before subtracting, so a heap that shrank gives a negative
    // growth and not a huge unsigned number.
    long growth = (long)mallinfo2().uordblks - (long)before;
    EXPECT_LT(growth, cycles * smallest_array);
    EXPECT_EQ(test_gl_error_count(), 0);
}

TEST_F(TrithingGl, FirstFrameLightsWithTheFileNormalsLaterFramesWithFaceNormals) {
    std::vector<glm::vec3> positions, normals;
    std::vector<glm::vec2> texcoords;
    ASSERT_TRUE(read_obj(TRITHING_MODEL_OUTER, positions, texcoords, normals));
    key("trithing:displace.inner", 0, 0.05f);
    trithing_build();
    const TrithingLayer& outer = trithing_scene()->layers[0];
    int32_t n = outer.vertex_count;
    ASSERT_EQ(n, (int32_t)positions.size());

    trithing_render_at_row(12.0f);
    std::vector<LayerVertex> first = buffer_contents(outer.buffer, n);
    // The expected normals are computed from the layer's undisplaced vertices, so the second frame
    // must light by the faces of the original shell and not by those of the shattered one.
    std::vector<LayerVertex> faces(outer.vertices, outer.vertices + n);
    trithing_face_normals(faces.data(), n);
    int moved = 0;
    for (int32_t i = 0; i < n; i++) {
        ASSERT_EQ(first[i].normal, normals[i]) << i;
        // Displacement must never write back into the layer's own positions, or the offsets would
        // pile up from frame to frame.
        ASSERT_EQ(outer.vertices[i].position, positions[i]) << i;
        moved += first[i].position != positions[i];
    }
    EXPECT_GT(moved, n / 2);

    trithing_render_at_row(12.0f);
    std::vector<LayerVertex> second = buffer_contents(outer.buffer, n);
    for (int32_t i = 0; i < n; i++) {
        ASSERT_EQ(second[i].normal, faces[i].normal) << i;
        // The same row gives the same shattered shell.
        ASSERT_EQ(second[i].position, first[i].position) << i;
    }
    EXPECT_EQ(test_gl_error_count(), 0);
}

TEST_F(TrithingGl, EmptyTracksGiveTheNeutralScene) {
    trithing_build();
    const TrithingScene* scene = trithing_scene();
    const TrithingLayer& outer = scene->layers[0];
    trithing_render_at_row(77.25f);
    std::vector<LayerVertex> uploaded = buffer_contents(outer.buffer, outer.vertex_count);
    for (int32_t i = 0; i < outer.vertex_count; i++) ASSERT_EQ(uploaded[i].position, outer.vertices[i].position) << i;
    // An empty scale track reads as 0, so every layer must share the turn for this row with no
    // stretch.
    glm::mat4 neutral = trithing_layer_model(trithing_turn(77.25f), 0.0f);
    for (const TrithingLayer& layer : scene->layers) EXPECT_EQ(layer.model, neutral);
    // Both start at -1, so a query that writes nothing cannot pass for the expected value. The GL
    // state variables below also start at values the checks reject.
    GLfloat light_up = -1.0f, bass_row = -1.0f;
    glGetUniformfv(scene->programs.background, glGetUniformLocation(scene->programs.background, "lightUp"), &light_up);
    glGetUniformfv(scene->programs.background, glGetUniformLocation(scene->programs.background, "bassRow"), &bass_row);
    EXPECT_EQ(light_up, 0.0f);
    EXPECT_EQ(bass_row, 77.25f);
    // The state the scroller inherits.
    GLint framebuffer = -1, program = 0, blend = 1, unit = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    blend = glIsEnabled(GL_BLEND);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ((GLuint)program, scene->programs.compose);
    EXPECT_EQ(blend, GL_FALSE);
    EXPECT_EQ(unit, GL_TEXTURE1);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST) && glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(test_gl_error_count(), 0);
}

TEST_F(TrithingGl, KeyedFramesShowTheStretchedLayersTheParticlesAndTheLight) {
    // Both frames are drawn exactly on keyed rows, so the values are the keys themselves and do
    // not depend on interpolation.
    key("trithing:scale.outer", 300, 0.0f);
    key("trithing:scale.outer", 340, 1.2f);
    key("trithing:scale.middle", 300, 0.0f);
    key("trithing:scale.middle", 340, 1.8f);
    key("trithing:scale.inner", 300, 0.5f);
    key("trithing:scale.inner", 340, 2.5f);
    key("trithing:displace.inner", 300, 0.0f);
    key("trithing:displace.inner", 340, 0.04f);
    key("trithing:lightUp", 300, 0.0f);
    key("trithing:lightUp", 340, 1.0f);
    random_seed(2024);
    trithing_build();
    const TrithingScene* scene = trithing_scene();

    trithing_render_at_row(300.0f);
    // The targets are read before the next render, which draws over the same textures.
    std::vector<float> calm_distance = target_channel(scene->targets.depth, GL_RED);
    std::vector<float> calm_blue = target_channel(scene->targets.color, GL_BLUE);
    std::vector<unsigned char> calm = test_read_window();
    save_shot(calm, "trithing_row300");

    trithing_render_at_row(340.0f);
    std::vector<float> lit_distance = target_channel(scene->targets.depth, GL_RED);
    std::vector<float> lit_red = target_channel(scene->targets.color, GL_RED);
    std::vector<float> lit_green = target_channel(scene->targets.color, GL_GREEN);
    std::vector<float> lit_blue = target_channel(scene->targets.color, GL_BLUE);
    std::vector<unsigned char> lit = test_read_window();
    save_shot(lit, "trithing_row340");

    // The object sits in the middle of the picture and grows with its stretch.
    size_t middle = (size_t)(SCREEN_HEIGHT / 2) * SCREEN_WIDTH + SCREEN_WIDTH / 2;
    EXPECT_LT(calm_distance[middle], 20.0f);
    // Index 0 is the bottom-left pixel, where only sky is expected.
    EXPECT_FLOAT_EQ(calm_distance[0], 200.0f);
    int calm_layers = layer_pixel_count(calm_distance), lit_layers = layer_pixel_count(lit_distance);
    EXPECT_GT(calm_layers, 20000);
    EXPECT_GT(lit_layers, calm_layers * 5 / 4);

    // Particles 20 rows past their origins: cyan glows off the object.
    int glowing = 0;
    for (size_t i = 0; i < lit_blue.size(); i++)
        glowing += lit_distance[i] > 20.0f && lit_distance[i] < 150.0f && lit_blue[i] > 0.5f &&
                   lit_green[i] > lit_red[i] * 2.0f;
    EXPECT_GT(glowing, 2000);

    // The light-up track brightens the sky (the top-left corner).
    double calm_sky = 0.0, lit_sky = 0.0;
    for (int y = SCREEN_HEIGHT - 100; y < SCREEN_HEIGHT; y++)
        for (int x = 0; x < 100; x++) {
            calm_sky += calm_blue[(size_t)y * SCREEN_WIDTH + x];
            lit_sky += lit_blue[(size_t)y * SCREEN_WIDTH + x];
        }
    EXPECT_GT(lit_sky, calm_sky * 1.5);

    // The window shows a picture, not a flat colour.
    int distinct = 0;
    // Steps of 997 whole pixels, each compared with the first pixel. Passing 1000 differing
    // samples takes a window of about a million pixels, so a much smaller screen would fail here
    // whatever it shows.
    for (size_t i = 3; i < lit.size(); i += 3 * 997) distinct += memcmp(&lit[i], &lit[0], 3) != 0;
    EXPECT_GT(distinct, 1000);
    EXPECT_EQ(test_gl_error_count(), 0);
}

TEST_F(TrithingGl, ModelWithoutFacesGivesAnEmptyLayer) {
    FILE* f = fopen("trithing_gl_test_empty.obj", "w");
    ASSERT_NE(f, nullptr);
    fputs("# nothing here\nv 1 2 3\n", f);
    fclose(f);
    // load_layer hands the vertex array and the buffer to the caller, so this test releases both
    // itself; trithing_free knows nothing of this layer.
    TrithingLayer layer = load_layer("trithing_gl_test_empty.obj", GL_STATIC_DRAW);
    remove("trithing_gl_test_empty.obj");
    EXPECT_EQ(layer.vertex_count, 0);
    EXPECT_TRUE(glIsBuffer(layer.buffer));
    EXPECT_EQ(layer.model, glm::mat4(1.0f));
    EXPECT_EQ(layer.scale_track, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, layer.vertex_count);
    free(layer.vertices);
    glDeleteBuffers(1, &layer.buffer);
    EXPECT_EQ(test_gl_error_count(), 0);
}
