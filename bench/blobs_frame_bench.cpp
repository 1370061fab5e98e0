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
#include "scenes/blobs_passes.h"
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

void BM_BlobsFramePasses(benchmark::State& state) {
    if (!blobs_bench_ready(state)) return;
    double field = 0, houses = 0, floor = 0, blur = 0, compose = 0;
    float row = 2.0f;
    for (auto _ : state) {
        glFinish();
        Clock::time_point t = Clock::now();
        BlobsMatrices m = blobs_begin_frame(row);
        blobs_draw_field(m, row);
        field += elapsed_ms(t);
        blobs_draw_houses(m);
        houses += elapsed_ms(t);
        blobs_draw_floor(m);
        floor += elapsed_ms(t);
        blobs_blur();
        blur += elapsed_ms(t);
        blobs_compose(m, row);
        compose += elapsed_ms(t);
        row += 0.5f;
    }
    double n = (double)state.iterations();
    state.counters["field_ms"] = field / n;
    state.counters["houses_ms"] = houses / n;
    state.counters["floor_ms"] = floor / n;
    state.counters["blur_ms"] = blur / n;
    state.counters["blur_pass_ms"] = blur / n / 20.0;
    state.counters["compose_ms"] = compose / n;
}

// Twenty copy passes ping-ponging between two float targets, like the blur's.
void BM_CopyPasses(benchmark::State& state) {
    if (!blobs_bench_ready(state)) return;
    GLuint vertex = compile_shader(GL_VERTEX_SHADER, fullscreen_vertex_source);
    GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, COPY_FRAGMENT_SOURCE);
    GLuint program = link_program(vertex, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLuint targets[2] = {make_float_target(), make_float_target()};
    GLuint framebuffers[2] = {make_target_framebuffer(targets[0]), make_target_framebuffer(targets[1])};
    glDisable(GL_DEPTH_TEST);
    double copy = 0;
    for (auto _ : state) {
        glFinish();
        Clock::time_point t = Clock::now();
        for (int pass = 0; pass < 20; pass++) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[pass % 2]);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, targets[1 - pass % 2]);
            glUseProgram(program);
            glUniform1i(glGetUniformLocation(program, "tex"), 0);
            draw_fullscreen_quad(program);
        }
        copy += elapsed_ms(t);
    }
    state.counters["copy_pass_ms"] = copy / (double)state.iterations() / 20.0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    free_target_framebuffer(framebuffers[0]);
    free_target_framebuffer(framebuffers[1]);
    glDeleteTextures(2, targets);
    glDeleteProgram(program);
}

}  // namespace

BENCHMARK(BM_BlobsFramePasses)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPasses)->Iterations(3)->Unit(benchmark::kMillisecond);
