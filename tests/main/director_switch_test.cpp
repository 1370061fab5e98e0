// The director switching scenes back and forth in one process, as a switch
// track keyed by the editor makes it do: every switch frees one scene and
// builds the other, so after each round trip the live GL objects must be
// exactly those of the last time, and the memory in use must not creep up.
#include <gtest/gtest.h>

#include <glad/gl.h>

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

namespace {

const int SWITCHES = 50;
// Resident memory is compared between two windows of round trips: the first
// after the allocator pools and the driver's caches have filled, and the last.
const int ROUND_TRIP_WINDOW = 5;
const int FIRST_WINDOW_START = 5;
// Allowed growth between the windows' medians. The driver gives a freed float
// target's 31.6 MB back only now and then, so single samples jump by that
// much either way; the medians pass over such jumps. A leak of a megabyte a
// switch (far less than any of a scene's big buffers: the cube field alone is
// 10 MB) adds 30 MB between the windows.
const long RSS_GROWTH_LIMIT_KB = 24 * 1024;

long median(std::vector<long> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::vector<long> resident;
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
        }
    }
    EXPECT_EQ(test_gl_error_count(), 0);
    EXPECT_EQ(sync_device->num_tracks, 13u);

    ASSERT_GE((int)resident.size(), FIRST_WINDOW_START + 2 * ROUND_TRIP_WINDOW);
    std::vector<long> first(resident.begin() + FIRST_WINDOW_START,
                            resident.begin() + FIRST_WINDOW_START + ROUND_TRIP_WINDOW);
    std::vector<long> last(resident.end() - ROUND_TRIP_WINDOW, resident.end());
    long growth = median(last) - median(first);
    std::string trace;
    for (long kb : resident) trace += std::to_string(kb / 1024) + " ";
    EXPECT_LT(growth, RSS_GROWTH_LIMIT_KB) << "resident memory grew between the first and the last round trips";
    printf("resident MB after each round trip: %s\n", trace.c_str());

    director_stop();
    device_destroy(sync_device);
    sync_device = nullptr;
}
