// The trithing scene: three nested, track-stretched meshes and a drifting point cloud.
#pragma once

// Creates the scene's programs, layers, particle cloud, render targets and tracks.
void trithing_build(void);
// Renders one frame at the music's current row into the window.
void trithing_render(void);
// Renders one frame at the given row into the window.
void trithing_render_at_row(float row);
// Releases everything trithing_build created (the tracks stay with the sync device).
void trithing_free(void);
// Builds the scene anew beside the one built before (if any), the readers only
// reporting failures: when every file could be used the new scene takes the
// old one's place, with its render targets, and the rest of the old one is
// freed; otherwise the new one is freed and the old one stays. True when replaced.
bool trithing_reload(void);

enum { TRITHING_FILE_COUNT = 8 };
// Every file the scene's build reads, as paths from the working directory.
extern const char* const TRITHING_FILES[TRITHING_FILE_COUNT];
