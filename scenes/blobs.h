// The blobs scene: a metaball cube field, house rings, a mirroring floor and a glow.
#pragma once

// Creates the scene's programs, buffers, tracks, textures and render targets.
void blobs_build(void);
// Renders one frame at the music's current row into the window.
void blobs_render(void);
// Renders one frame at the given row into the window.
void blobs_render_at_row(float row);
// Releases everything blobs_build created (the tracks stay with the sync device).
void blobs_free(void);
