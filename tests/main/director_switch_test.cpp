// The director switching scenes back and forth in one process, as a switch
// track keyed by the editor makes it do: every switch frees one scene and
// builds the other, so after each round trip the live GL objects must be
// exactly those of the last time, and the memory in use must not creep up.
#include <gtest/gtest.h>

#include <glad/gl.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main/director.h"
#include "scenes/trithing_steps.h"
#include "sync/device.h"
#include "sync/track.h"
#include "tests/support/gl_context.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIRECTOR_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DIRECTOR_TEST_ASAN 1
#endif
#ifdef DIRECTOR_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

const int SWITCHES = 50;
// Memory is compared between two windows of round trips: the first after the
// allocator pools and the driver's caches have filled, and the last.
const int ROUND_TRIP_WINDOW = 10;
const int FIRST_WINDOW_START = 3;
// The heap in use, as the allocator counts it (the program's and the driver's
// blocks, not the pages the allocator keeps back), is the fine measure: it
// moves by a few hundred kB between round trips. The windows' medians are
// twelve round trips apart, so a leak of 100 kB a round trip adds 1.2 MB.
const long HEAP_GROWTH_LIMIT_KB = 1024;
// Resident memory is the coarse one, for memory the heap does not count: the
// allocator gives freed float targets (31.6 MB each) back only now and then,
// so samples swing by 30 to 70 MB either way. The lowest sample of each window
// passes over that; leaking a scene's big buffers (the cube field alone is
// 10 MB) adds 200 MB between the windows.
const long RSS_GROWTH_LIMIT_KB = 64 * 1024;

long median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long lowest(const std::vector<long>& v) { return *std::min_element(v.begin(), v.end()); }

// Heap in use, in kB: every block allocated and not yet freed.
long heap_in_use_kb(void) {
#ifdef DIRECTOR_TEST_ASAN
    return (long)(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    struct mallinfo2 info = mallinfo2();
    return (long)((info.uordblks + info.hblkhd) / 1024);
#endif
}

// Resident memory of this process, in kB.
long resident_kb(void) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0) kb = atol(line + 6);
    fclose(f);
    return kb;
}

}  // namespace

TEST(DirectorSwitching, FiftySwitchesLeaveTheLiveGlObjectsAndMemoryFlat) {
    ASSERT_NE(test_gl_context(), nullptr) << "no X display";
    sync_device = device_create_at("director_switch_test_has_no_files");
    ASSERT_NE(sync_device, nullptr);
    trithing_forget_light_up_track();
    test_gl_error_count();

    // One frame first: the scroller's buffers and the fullscreen quad's come
    // to life at their first use and stay for the whole run.
    director_start();
    SyncTrack* switch_track = device_get_track("global:switch");
    director_draw_scene(0.0f);
    director_draw_overlay(0.0f);
    glFinish();
    const GlObjectCounts blobs_names = test_gl_object_counts();
    GlObjectCounts trithing_names;
    std::vector<long> resident, heap;
    for (int i = 1; i <= SWITCHES; i++) {
        int scene = i % 2;
        TrackKey key = {0, (float)scene, KEY_TYPE_STEP};
        ASSERT_EQ(put_key(switch_track, &key), 0);
        director_draw_scene(0.0f);
        director_draw_overlay(0.0f);
        glFinish();
        ASSERT_EQ(active_scene, scene) << "switch " << i;
        GlObjectCounts now = test_gl_object_counts();
        if (scene == DIRECTOR_SCENE_TRITHING) {
            if (i == 1) trithing_names = now;
            EXPECT_EQ(now, trithing_names) << "switch " << i << " to trithing";
        } else {
            EXPECT_EQ(now, blobs_names) << "switch " << i << " to blobs";
            resident.push_back(resident_kb());
            heap.push_back(heap_in_use_kb());
        }
    }
    EXPECT_EQ(test_gl_error_count(), 0);
    EXPECT_EQ(sync_device->num_tracks, 13u);

    ASSERT_GE((int)resident.size(), FIRST_WINDOW_START + 2 * ROUND_TRIP_WINDOW);
    auto first = [](const std::vector<long>& v) {
        return std::vector<long>(v.begin() + FIRST_WINDOW_START, v.begin() + FIRST_WINDOW_START + ROUND_TRIP_WINDOW);
    };
    auto last = [](const std::vector<long>& v) { return std::vector<long>(v.end() - ROUND_TRIP_WINDOW, v.end()); };
    std::string trace;
    for (size_t i = 0; i < resident.size(); i++)
        trace += std::to_string(heap[i] / 1024) + "/" + std::to_string(resident[i] / 1024) + " ";
    printf("heap/resident MB after each round trip: %s\n", trace.c_str());
    EXPECT_LT(median(last(heap)) - median(first(heap)), HEAP_GROWTH_LIMIT_KB)
        << "the heap grew between the first and the last round trips";
    EXPECT_LT(lowest(last(resident)) - lowest(first(resident)), RSS_GROWTH_LIMIT_KB)
        << "resident memory grew between the first and the last round trips";

    director_stop();
    device_destroy(sync_device);
    sync_device = nullptr;
}
