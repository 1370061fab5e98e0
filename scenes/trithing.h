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
