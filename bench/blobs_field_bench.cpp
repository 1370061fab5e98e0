// The cube field fill against a plain copy of the same 10,368,000 bytes, and
// against the straightforward fill whose bytes it reproduces.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "scenes/blobs_field.h"
#include "tests/scenes/field_reference.h"

namespace {

// Measures how fast the field's vertices can be written, timing blobs_fill_field and
// reference_fill_field beside a bare memcpy as the yardstick. All write to one shared destination
// buffer, made before the first timed loop, and both fills get the same positions and the same
// sequence of rows, so their throughputs compare directly. One benchmark interleaves copy and fill
// and keeps its own clock.
const glm::vec3 BLOBS[3] = {blob_position(0, 0.0f), blob_position(1, 2.1f), blob_position(2, 4.2f)};

struct Buffers {
    // aligned_alloc wants a size that is a multiple of the alignment: 10,368,000 / 64 = 162,000
    // exactly.
    SceneVertex* field = (SceneVertex*)aligned_alloc(64, BLOBS_FIELD_BYTES);
    SceneVertex* source = (SceneVertex*)aligned_alloc(64, BLOBS_FIELD_BYTES);
    Buffers() {
        // Writing both buffers here makes the system back their pages now, which keeps first-touch
        // page faults out of the timed loops.
        memset(field, 0, BLOBS_FIELD_BYTES);
        memset(source, 1, BLOBS_FIELD_BYTES);
    }
    ~Buffers() {
        free(field);
        free(source);
    }
};

Buffers& buffers(void) {
    static Buffers b;
    return b;
}

void BM_MemcpyField(benchmark::State& state) {
    Buffers& b = buffers();
    for (auto _ : state) {
        memcpy(b.field, b.source, BLOBS_FIELD_BYTES);
        // Together these two make the written bytes count as observed; otherwise the compiler
        // could drop the copy.
        benchmark::DoNotOptimize(b.field);
        benchmark::ClobberMemory();
    }
    // Widened before multiplying, as a signed 32-bit product would overflow from 208 iterations
    // on.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BLOBS_FIELD_BYTES);
}

void BM_FillField(benchmark::State& state) {
    Buffers& b = buffers();
    float row = 0.0f;
    for (auto _ : state) {
        blobs_fill_field(b.field, BLOBS, 2.5f, row);
        benchmark::DoNotOptimize(b.field);
        benchmark::ClobberMemory();
        row += 0.25f;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BLOBS_FIELD_BYTES);
}

void BM_FillFieldStraightforward(benchmark::State& state) {
    Buffers& b = buffers();
    float row = 0.0f;
    for (auto _ : state) {
        reference_fill_field(b.field, BLOBS, 2.5f, row);
        benchmark::DoNotOptimize(b.field);
        benchmark::ClobberMemory();
        row += 0.25f;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)BLOBS_FIELD_BYTES);
}

// Both in turn within each iteration, so that both see the same machine load;
// the counter "fill_over_memcpy" is the ratio of their summed times.
void BM_FillAgainstMemcpy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Buffers& b = buffers();
    double copy_seconds = 0.0, fill_seconds = 0.0;
    float row = 0.0f;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        memcpy(b.field, b.source, BLOBS_FIELD_BYTES);
        benchmark::ClobberMemory();
        Clock::time_point t1 = Clock::now();
        blobs_fill_field(b.field, BLOBS, 2.5f, row);
        benchmark::ClobberMemory();
        Clock::time_point t2 = Clock::now();
        copy_seconds += std::chrono::duration<double>(t1 - t0).count();
        fill_seconds += std::chrono::duration<double>(t2 - t1).count();
        row += 0.25f;
    }
    // Long iterations weigh more than in a mean of ratios: copies of 1 and 3 ms with fills of 2
    // and 3 ms give 5 / 4 = 1.25, not 1.5.
    state.counters["fill_over_memcpy"] = fill_seconds / copy_seconds;
}

}  // namespace

BENCHMARK(BM_FillAgainstMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillFieldStraightforward)->Unit(benchmark::kMillisecond);
