#include "main/director.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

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
    // Scenes (a bit each) whose files changed after the resources they hold or
    // last held were built: their next build must not end the demo over them.
    unsigned changed;
    // Scenes whose files could not be used at a switch: they stay off screen
    // until their files change again.
    unsigned refused;
} _director;

// A scene's bit in the director's sets of scenes.
static unsigned director_bit(int scene) { return 1u << scene; }

// The GL state a scene's build sets for its frames, which a failed build of
// the other scene must not leave behind.
struct DirectorGlState {
    GLfloat clear_colour[4];
    GLboolean depth_test, cull_face;
    GLint cull_face_mode;
};

// Reads the GL state a build sets.
static DirectorGlState director_save_gl_state(void) {
    DirectorGlState state;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, state.clear_colour);
    state.depth_test = glIsEnabled(GL_DEPTH_TEST);
    state.cull_face = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_CULL_FACE_MODE, &state.cull_face_mode);
    return state;
}

// Puts back the GL state director_save_gl_state read.
static void director_restore_gl_state(const DirectorGlState& state) {
    glClearColor(state.clear_colour[0], state.clear_colour[1], state.clear_colour[2], state.clear_colour[3]);
    if (state.depth_test) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);
    if (state.cull_face) glEnable(GL_CULL_FACE);
    else glDisable(GL_CULL_FACE);
    glCullFace((GLenum)state.cull_face_mode);
}

// Builds a scene anew as a reload does (see blobs_reload); the GL state of the
// frames on screen stays when the build fails. True when the scene was built.
static bool director_reload_scene(int scene) {
    DirectorGlState state = director_save_gl_state();
    bool built = scene == DIRECTOR_SCENE_BLOBS ? blobs_reload() : trithing_reload();
    if (built) _director.changed &= ~director_bit(scene);
    else director_restore_gl_state(state);
    return built;
}

// Switches to a scene whose files changed during the run: it is built beside
// the scene on screen, which stays on screen when the new one's files cannot
// be used. True when the switch was made.
static bool director_switch_to_changed(int scene) {
    if (_director.refused & director_bit(scene)) return false;
    if (!director_reload_scene(scene)) {
        _director.refused |= director_bit(scene);
        fprintf(stderr,
                "reload: %s scene not shown at the switch: its files cannot be used; "
                "the %s scene stays until they change\n",
                director_scene_name(scene), director_scene_name(active_scene));
        fflush(stderr);
        return false;
    }
    if (active_scene == DIRECTOR_SCENE_TRITHING) trithing_free();
    else blobs_free();
    active_scene = scene;
    return true;
}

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

const char* director_scene_name(int scene) { return scene == DIRECTOR_SCENE_TRITHING ? "trithing" : "blobs"; }

void director_start(void) {
    active_scene = DIRECTOR_SCENE_BLOBS;
    _director.changed = 0;
    _director.refused = 0;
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
    DirectorAction action = director_action(active_scene, director_switch_at(row));
    int other = active_scene == DIRECTOR_SCENE_BLOBS ? DIRECTOR_SCENE_TRITHING : DIRECTOR_SCENE_BLOBS;
    bool switching = action == DIRECTOR_SWITCH_TO_BLOBS || action == DIRECTOR_SWITCH_TO_TRITHING;
    if (switching && (_director.changed & director_bit(other))) {
        director_switch_to_changed(other);
        action = active_scene == DIRECTOR_SCENE_BLOBS ? DIRECTOR_RENDER_BLOBS : DIRECTOR_RENDER_TRITHING;
    }
    switch (action) {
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

DirectorReload director_scene_changed(int scene) {
    _director.changed |= director_bit(scene);
    _director.refused &= ~director_bit(scene);
    if (scene != active_scene) return DIRECTOR_RELOAD_DEFERRED;
    return director_reload_scene(scene) ? DIRECTOR_RELOAD_REBUILT : DIRECTOR_RELOAD_KEPT;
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
