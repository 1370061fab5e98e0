// What a switch to the trithing scene costs, step by step. Needs an X display
// and runs in the demo's working directory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <unistd.h>

#include "scenes/random.h"
#include "scenes/trithing.h"
#include "scenes/trithing_steps.h"
#include "sync/device.h"
#include "tests/support/gl_context.h"

// A GL context, a sync device and the working directory, made once.
static bool trithing_bench_ready(benchmark::State& state) {
    // Both flags outlive the call, so a failed first attempt is remembered and later benchmarks
    // are skipped with the same error instead of trying again.
    static bool ready = false, tried = false;
    if (!tried) {
        tried = true;
        ready = chdir(DEMO_RUN_DIR) == 0 && test_gl_context() != nullptr;
        if (ready) sync_device = device_create();
    }
    if (!ready) state.SkipWithError("no X display or working directory");
    return ready;
}

static void BM_TrithingBuildShaders(benchmark::State& state) {
    if (!trithing_bench_ready(state)) return;
    TrithingScene scene;
    // Zeroing gives the stack scene a defined state, since the steps are called here directly and
    // not through trithing_build.
    memset(&scene, 0, sizeof scene);
    for (auto _ : state) {
        trithing_make_programs(&scene);
        trithing_delete_programs(&scene);
    }
}
BENCHMARK(BM_TrithingBuildShaders)->Unit(benchmark::kMillisecond);

static void BM_TrithingBuildTargets(benchmark::State& state) {
    if (!trithing_bench_ready(state)) return;
    TrithingScene scene;
    memset(&scene, 0, sizeof scene);
    for (auto _ : state) {
        trithing_make_targets(&scene);
        // GL may queue the work, so waiting here puts its cost inside the iteration; freeing the
        // targets is timed as well.
        glFinish();
        trithing_free_targets(&scene);
    }
}
BENCHMARK(BM_TrithingBuildTargets)->Unit(benchmark::kMillisecond);

static void BM_TrithingBuildModels(benchmark::State& state) {
    if (!trithing_bench_ready(state)) return;
    TrithingScene scene;
    memset(&scene, 0, sizeof scene);
    for (auto _ : state) {
        trithing_load_layers(&scene);
        // The jitter is computed from layer 0's vertices, so it has to come after the load and
        // before the layers are freed.
        const TrithingLayer& outer = scene.layers[0];
        trithing_corner_jitter(outer.vertices, outer.vertex_count, outer.centroid, scene.corner_jitter);
        trithing_free_layers(&scene);
    }
}
BENCHMARK(BM_TrithingBuildModels)->Unit(benchmark::kMillisecond);

static void BM_TrithingBuildParticles(benchmark::State& state) {
    if (!trithing_bench_ready(state)) return;
    TrithingScene scene;
    memset(&scene, 0, sizeof scene);
    // A fixed seed makes runs start from the same draws; later iterations carry the sequence on,
    // as nothing reseeds it.
    random_seed(1);
    for (auto _ : state) {
        trithing_make_particles(&scene);
        trithing_free_particles(&scene);
    }
}
BENCHMARK(BM_TrithingBuildParticles)->Unit(benchmark::kMillisecond);

static void BM_TrithingBuildWhole(benchmark::State& state) {
    if (!trithing_bench_ready(state)) return;
    for (auto _ : state) {
        trithing_build();
        glFinish();
        // Only the build and its glFinish are timed; the scene is still freed each round so that
        // the next build does not start on top of it.
        state.PauseTiming();
        trithing_free();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TrithingBuildWhole)->Unit(benchmark::kMillisecond);
