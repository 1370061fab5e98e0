// The director: which scene shows, switching between them, and the overlay.
#pragma once

#include <cstdint>

#define DIRECTOR_SWITCH_TRACK "global:switch"

enum {
    DIRECTOR_SCENE_BLOBS = 0,
    DIRECTOR_SCENE_TRITHING = 1,
};

// What a frame does about the scenes, given the built scene and the switch value.
enum DirectorAction {
    DIRECTOR_RENDER_BLOBS,            // blobs built and shown
    DIRECTOR_RENDER_TRITHING,         // trithing built and shown
    DIRECTOR_SWITCH_TO_BLOBS,         // free trithing, build blobs, show it
    DIRECTOR_SWITCH_TO_TRITHING,      // free blobs, build trithing, show it
};

// What a change to the files of a scene did.
enum DirectorReload {
    DIRECTOR_RELOAD_REBUILT,   // the scene on screen was built anew from its files
    DIRECTOR_RELOAD_KEPT,      // the scene on screen stays as it was: its files cannot be used
    DIRECTOR_RELOAD_DEFERRED,  // the scene is not on screen: its next build reads the files
};

extern int active_scene;

// The switch track's value truncated toward zero (saturated where it leaves the int range).
int32_t director_switch_value(double track_value);
// The table of scene actions: what to do with the active scene for a switch value.
DirectorAction director_action(int active, int32_t switch_value);
// The scroller's position at a row: x falls 35 pixels a row from 3000, y bobs from 60 to 180.
void director_overlay_position(float row, int* x, int* y);

// The name of a scene in messages: "blobs" or "trithing".
const char* director_scene_name(int scene);

// Builds the blobs scene, finds the switch track and makes the scroller.
void director_start(void);
// The part of director_start after the blobs scene: the switch track and the scroller.
void director_start_overlay(void);
// The switch track's value at a row, truncated (director_start must have run).
int32_t director_switch_at(float row);
// Shows the scene the switch track picks at this row, switching scenes when it
// changes (freeing the old scene before building the new one, except for a
// scene whose files changed during the run: see director_scene_changed).
void director_draw_scene(float row);
// A file of a scene changed. The scene on screen is built anew at once,
// beside the old one, which stays when the new files cannot be used (a
// broken shader, an unreadable model or texture). A scene not on screen reads
// the files at its next build; that build too keeps the scene on screen when
// they cannot be used, and is not tried again until they change.
DirectorReload director_scene_changed(int scene);
// Draws the scroller at its position for this row.
void director_draw_overlay(float row);
// One frame of the show, all but the swap: the sync step, then the scene, a
// depth clear and the scroller at the music's row. Returns that row.
float director_draw_frame(void);
// Releases the scene that is built.
void director_stop(void);
