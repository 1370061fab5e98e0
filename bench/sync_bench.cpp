// Sync tracks: evaluation against the key count, and a burst of key edits from
// the editor applied by the per-frame update.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sync/device.h"
#include "sync/editor_protocol.h"

#define BENCH_BURST_KEYS 100000

// Evaluates a track of range(0) keys (two rows apart, types in turn) at rows spread over it.
static void BM_TrackValueAt(benchmark::State& state) {
    int32_t count = (int32_t)state.range(0);
    SyncTrack t = {nullptr, (TrackKey*)malloc(sizeof(TrackKey) * (size_t)count), count};
    for (int32_t i = 0; i < count; i++) t.keys[i] = {i * 2, (float)(i % 17), (KeyType)(i % KEY_TYPE_COUNT)};
    std::mt19937 random(666);
    std::uniform_real_distribution<double> spread(-1.0, count * 2.0 + 1.0);
    std::vector<double> rows(4096);
    for (double& r : rows) r = spread(random);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(track_value_at(&t, rows[i]));
        i = (i + 1) & (rows.size() - 1);
    }
    free(t.keys);
}
BENCHMARK(BM_TrackValueAt)->Arg(10)->Arg(1000)->Arg(100000);

static void bench_no_pause(void*, int) {}
static void bench_no_seek(void*, int32_t) {}
static int bench_not_running(void*) {
    return 0;
}

// 100,000 put-key commands for one track, as an editor sends them after a
// request, applied by device_update; range(0) is 0 for row order, 1 for random order.
static void BM_PutKeyBurst(benchmark::State& state) {
    std::vector<int32_t> rows(BENCH_BURST_KEYS);
    for (int32_t i = 0; i < BENCH_BURST_KEYS; i++) rows[(size_t)i] = i;
    if (state.range(0)) std::shuffle(rows.begin(), rows.end(), std::mt19937(666));
    std::string burst;
    for (int32_t row : rows) {
        unsigned char m[EDITOR_PUT_KEY_SIZE] = {CMD_PUT_KEY};
        uint32_t track = htonl(0), wire_row = htonl((uint32_t)row), value = htonl(0x3F800000u);
        memcpy(m + 1, &track, 4);
        memcpy(m + 5, &wire_row, 4);
        memcpy(m + 9, &value, 4);
        m[13] = KEY_TYPE_LINEAR;
        burst.append((const char*)m, sizeof m);
    }
    PlayerHooks hooks = {bench_no_pause, bench_no_seek, bench_not_running};
    int64_t updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SyncDevice* d = device_create();
        add_track(d, "blobs:rot.x");
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        d->editor_socket = pair[0];
        // The editor writes the whole burst while the device reads it.
        std::thread editor([&] {
            size_t done = 0;
            while (done < burst.size()) {
                ssize_t n = write(pair[1], burst.data() + done, burst.size() - done);
                if (n <= 0) break;
                done += (size_t)n;
            }
        });
        state.ResumeTiming();
        while (d->track_table[0]->key_count < BENCH_BURST_KEYS && device_update(d, 0, &hooks, nullptr) == 0) updates++;
        state.PauseTiming();
        editor.join();
        close(pair[1]);
        if (d->track_table[0]->key_count != BENCH_BURST_KEYS) state.SkipWithError("burst not applied");
        device_destroy(d);
        state.ResumeTiming();
    }
    state.counters["updates"] = benchmark::Counter((double)updates, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PutKeyBurst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
