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
// Builds the scene anew beside the one built before (if any), the readers only
// reporting failures: when every file could be used the new scene takes the
// old one's place, with its render targets, and the rest of the old one is
// freed; otherwise the new one is freed and the old one stays. True when replaced.
bool blobs_reload(void);

enum { BLOBS_FILE_COUNT = 12 };
// Every file the scene's build reads, as paths from the working directory.
extern const char* const BLOBS_FILES[BLOBS_FILE_COUNT];
