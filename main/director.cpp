#include "main/director.h"

#include <cmath>
#include <cstdint>

#include <glad/gl.h>

#include "main/shell.h"
#include "main/sync_step.h"
#include "music/row_clock.h"
#include "scenes/blobs.h"
#include "scenes/scroller.h"
#include "scenes/trithing.h"
#include "sync/device.h"

int active_scene = DIRECTOR_SCENE_BLOBS;

static struct {
    SyncTrack* switch_track;
} _director;

int32_t director_switch_value(double track_value) {
    // A key can hold any float; one outside the int range (or not a number)
    // still has to pick a side rather than be undefined.
    if (std::isnan(track_value)) return 0;
    if (track_value >= 2147483647.0) return INT32_MAX;
    if (track_value <= -2147483648.0) return INT32_MIN;
    return (int32_t)track_value;
}

DirectorAction director_action(int active, int32_t switch_value) {
    if (switch_value == active) return active == DIRECTOR_SCENE_BLOBS ? DIRECTOR_RENDER_BLOBS : DIRECTOR_RENDER_TRITHING;
    return active == DIRECTOR_SCENE_TRITHING ? DIRECTOR_SWITCH_TO_BLOBS : DIRECTOR_SWITCH_TO_TRITHING;
}

void director_overlay_position(float row, int* x, int* y) {
    *x = (int)(3000 - 35.0 * (double)row);
    *y = (int)(60.0f * sinf(row) + 120.0f);
}

void director_start(void) {
    active_scene = DIRECTOR_SCENE_BLOBS;
    blobs_build();
    director_start_overlay();
}

void director_start_overlay(void) {
    _director.switch_track = device_get_track(DIRECTOR_SWITCH_TRACK);
    scroller_create();
}

int32_t director_switch_at(float row) {
    return director_switch_value(track_value_at(_director.switch_track, (double)row));
}

void director_draw_scene(float row) {
    switch (director_action(active_scene, director_switch_at(row))) {
        case DIRECTOR_RENDER_BLOBS:
            blobs_render();
            break;
        case DIRECTOR_RENDER_TRITHING:
            trithing_render();
            break;
        case DIRECTOR_SWITCH_TO_BLOBS:
            trithing_free();
            blobs_build();
            blobs_render();
            active_scene = DIRECTOR_SCENE_BLOBS;
            break;
        case DIRECTOR_SWITCH_TO_TRITHING:
            blobs_free();
            trithing_build();
            trithing_render();
            active_scene = DIRECTOR_SCENE_TRITHING;
            break;
    }
}

void director_draw_overlay(float row) {
    int x, y;
    director_overlay_position(row, &x, &y);
    scroller_draw(x, y);
}

float director_draw_frame(void) {
    frame_sync_step();
    float row = music_current_row();
    director_draw_scene(row);
    glClear(GL_DEPTH_BUFFER_BIT);
    director_draw_overlay(row);
    return row;
}

void director_stop(void) {
    if (active_scene == DIRECTOR_SCENE_TRITHING)
        trithing_free();
    else
        blobs_free();
}
