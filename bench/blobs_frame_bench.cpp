// One whole blobs frame under a GL context, pass by pass, with the blur passes
// also against a plain copy pass of the same size. Needs an X display and runs
// in the demo's working directory. Each pass is timed from the end of the
// previous one to glFinish; the counters are milliseconds per frame.
#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <unistd.h>

#include <chrono>

#include "assets/shader.h"
#include "scenes/blobs.h"
#include "scenes/blobs_steps.h"
#include "sync/device.h"
#include "sync/track.h"
#include "tests/support/gl_context.h"

namespace {

const char COPY_FRAGMENT_SOURCE[] =
    "#version 330\n"
    "in vec2 texcoord;\n"
    "uniform sampler2D tex;\n"
    "out vec4 outColor;\n"
    "void main(void) { outColor = texture(tex, texcoord); }\n";

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point& since) {
    glFinish();
    Clock::time_point now = Clock::now();
    double ms = std::chrono::duration<double, std::milli>(now - since).count();
    since = now;
    return ms;
}

// A GL context, a sync device with keyed tracks, the built scene, made once.
bool blobs_bench_ready(benchmark::State& state) {
    static bool ready = false, tried = false;
    if (!tried) {
        tried = true;
        ready = chdir(DEMO_RUN_DIR) == 0 && test_gl_context() != nullptr;
        if (ready) {
            sync_device = device_create();
            const struct {
                const char* name;
                float value;
            } keys[] = {{"blobs:rot.x", 0.35f},   {"blobs:rot.y", 0.3f},   {"blobs:blob1.t", 0.0f},
                        {"blobs:blob2.t", 2.1f}, {"blobs:blob3.t", 4.2f}, {"blobs:radius", 2.5f}};
            for (const auto& k : keys) {
                TrackKey key = {0, k.value, KEY_TYPE_STEP};
                put_key(device_get_track(k.name), &key);
            }
            blobs_build();
        }
    }
    if (!ready) state.SkipWithError("no X display or working directory");
    return ready;
}

// Twenty copy passes ping-ponging between two float targets, like the blur's.
struct CopyPasses {
    GLuint program;
    GLuint targets[2];
    GLuint framebuffers[2];
};

CopyPasses make_copy_passes(void) {
    CopyPasses c;
    GLuint vertex = compile_shader(GL_VERTEX_SHADER, fullscreen_vertex_source);
    GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, COPY_FRAGMENT_SOURCE);
    c.program = link_program(vertex, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    for (int i = 0; i < 2; i++) {
        c.targets[i] = make_float_target();
        c.framebuffers[i] = make_target_framebuffer(c.targets[i]);
    }
    return c;
}

void run_copy_passes(const CopyPasses& c) {
    glDisable(GL_DEPTH_TEST);
    for (int pass = 0; pass < 20; pass++) {
        glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffers[pass % 2]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, c.targets[1 - pass % 2]);
        glUseProgram(c.program);
        glUniform1i(glGetUniformLocation(c.program, "tex"), 0);
        draw_fullscreen_quad(c.program);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void free_copy_passes(const CopyPasses& c) {
    for (int i = 0; i < 2; i++) free_target_framebuffer(c.framebuffers[i]);
    glDeleteTextures(2, c.targets);
    glDeleteProgram(c.program);
}

// A frame pass by pass, then twenty copy passes in the same iteration so that
// the blur and its yardstick see the same machine load.
void BM_BlobsFramePasses(benchmark::State& state) {
    if (!blobs_bench_ready(state)) return;
    CopyPasses copies = make_copy_passes();
    BlobsScene* scene = blobs_scene();
    double field = 0, houses = 0, floor = 0, blur = 0, compose = 0, copy = 0;
    float row = 2.0f;
    for (auto _ : state) {
        glFinish();
        Clock::time_point t = Clock::now();
        BlobsMatrices m = blobs_begin_frame(scene, row);
        blobs_draw_field(scene, m, row);
        field += elapsed_ms(t);
        blobs_draw_houses(scene, m);
        houses += elapsed_ms(t);
        blobs_draw_floor(scene, m);
        floor += elapsed_ms(t);
        blobs_blur(scene);
        blur += elapsed_ms(t);
        blobs_compose(scene, m, row);
        compose += elapsed_ms(t);
        run_copy_passes(copies);
        copy += elapsed_ms(t);
        row += 0.5f;
    }
    free_copy_passes(copies);
    double n = (double)state.iterations();
    state.counters["field_ms"] = field / n;
    state.counters["houses_ms"] = houses / n;
    state.counters["floor_ms"] = floor / n;
    state.counters["blur_ms"] = blur / n;
    state.counters["compose_ms"] = compose / n;
    state.counters["blur_pass_ms"] = blur / n / 20.0;
    state.counters["copy_pass_ms"] = copy / n / 20.0;
    state.counters["blur_over_copy"] = blur / copy;
}

}  // namespace

BENCHMARK(BM_BlobsFramePasses)->Iterations(3)->Unit(benchmark::kMillisecond);
