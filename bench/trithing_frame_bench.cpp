// The trithing frame's processor work against a plain copy of the bytes it writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "assets/obj.h"
#include "scenes/random.h"
#include "scenes/trithing_frame.h"

// The outer shell as the scene loads it, with its jitter drawn.
struct OuterShell {
    std::vector<LayerVertex> vertices;
    std::vector<CornerJitter> jitter;
    std::vector<LayerVertex> displaced;
};

static const OuterShell& outer_shell(void) {
    static OuterShell shell;
    if (shell.vertices.empty()) {
        std::vector<glm::vec3> positions, normals;
        std::vector<glm::vec2> texcoords;
        read_obj(DEMO_RUN_DIR "/models/trithing_hightri.obj", positions, texcoords, normals);
        for (size_t i = 0; i < positions.size(); i++) shell.vertices.push_back(LayerVertex{positions[i], normals[i]});
        int32_t n = (int32_t)shell.vertices.size();
        shell.jitter.resize(n);
        shell.displaced.resize(n);
        trithing_corner_jitter(shell.vertices.data(), n, trithing_centroid(shell.vertices.data(), n), shell.jitter.data());
    }
    return shell;
}

// What a frame does to the outer shell: the generator put where the per-corner
// draws leave it, and every corner pushed and copied.
static void BM_TrithingDisplace(benchmark::State& state) {
    OuterShell shell = outer_shell();
    int32_t n = (int32_t)shell.vertices.size();
    float strength = 0.02f;
    for (auto _ : state) {
        trithing_replay_jitter_draws(n);
        trithing_displace(shell.vertices.data(), shell.jitter.data(), n, strength, shell.displaced.data());
        benchmark::DoNotOptimize(shell.displaced.data());
        benchmark::ClobberMemory();
        strength += 1e-6f;
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)n * (int64_t)sizeof(LayerVertex));
}
BENCHMARK(BM_TrithingDisplace);

// The same frame done the long way, for comparison: a draw and a square root
// per corner and the face normals again, every frame.
static void BM_TrithingDisplaceRedrawingEveryFrame(benchmark::State& state) {
    OuterShell shell = outer_shell();
    int32_t n = (int32_t)shell.vertices.size();
    glm::vec3 centroid = trithing_centroid(shell.vertices.data(), n);
    for (auto _ : state) {
        trithing_corner_jitter(shell.vertices.data(), n, centroid, shell.jitter.data());
        trithing_displace(shell.vertices.data(), shell.jitter.data(), n, 0.02f, shell.displaced.data());
        trithing_face_normals(shell.vertices.data(), n);
        benchmark::DoNotOptimize(shell.displaced.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)n * (int64_t)sizeof(LayerVertex));
}
BENCHMARK(BM_TrithingDisplaceRedrawingEveryFrame);

static void BM_TrithingDisplaceMemcpy(benchmark::State& state) {
    OuterShell shell = outer_shell();
    size_t bytes = shell.vertices.size() * sizeof(LayerVertex);
    for (auto _ : state) {
        memcpy(shell.displaced.data(), shell.vertices.data(), bytes);
        benchmark::DoNotOptimize(shell.displaced.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_TrithingDisplaceMemcpy);

// The face normals of the whole shell; the frame writes them once per build.
static void BM_TrithingFaceNormals(benchmark::State& state) {
    OuterShell shell = outer_shell();
    int32_t n = (int32_t)shell.vertices.size();
    for (auto _ : state) {
        trithing_face_normals(shell.vertices.data(), n);
        benchmark::DoNotOptimize(shell.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)n * (int64_t)sizeof(glm::vec3));
}
BENCHMARK(BM_TrithingFaceNormals);

// A copy of the normals' bytes: three floats per corner.
static void BM_TrithingFaceNormalsMemcpy(benchmark::State& state) {
    OuterShell shell = outer_shell();
    size_t bytes = shell.vertices.size() * sizeof(glm::vec3);
    for (auto _ : state) {
        memcpy(shell.displaced.data(), shell.vertices.data(), bytes);
        benchmark::DoNotOptimize(shell.displaced.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_TrithingFaceNormalsMemcpy);

static void BM_TrithingParticles(benchmark::State& state) {
    std::vector<TrithingParticle> cloud(PARTICLE_COUNT);
    std::vector<ParticleVertex> vertices(PARTICLE_COUNT);
    random_seed(1);
    trithing_fill_particles(cloud.data(), PARTICLE_COUNT);
    float row = 100.0f;
    for (auto _ : state) {
        trithing_update_particles(cloud.data(), PARTICLE_COUNT, row, vertices.data());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
        row += 0.01f;
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)PARTICLE_COUNT * (int64_t)sizeof(glm::vec3));
}
BENCHMARK(BM_TrithingParticles);

// The bytes the update writes (12 per particle), and the whole array they lie in.
static void BM_TrithingParticlesMemcpy(benchmark::State& state) {
    size_t bytes = (size_t)state.range(0);
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}
BENCHMARK(BM_TrithingParticlesMemcpy)
    ->Arg(PARTICLE_COUNT * sizeof(glm::vec3))
    ->Arg(PARTICLE_COUNT * sizeof(ParticleVertex));
