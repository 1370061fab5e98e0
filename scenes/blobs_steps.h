// The passes of one blobs frame, in the order blobs_render_at_row runs them.
// Separate so that a benchmark can time each pass on its own; a frame is these
// calls in this order, each one relying on the state the previous one left.
#pragma once

#include "scenes/blobs_field.h"

// Binds and clears the scene framebuffer, sets depth and culling, and computes
// the frame's matrices from the camera tracks at the row.
BlobsMatrices blobs_begin_frame(float row);
// The cube field and its mirror image.
void blobs_draw_field(const BlobsMatrices& m, float row);
// The 360 houses and their mirror images (after the field: they share its random sequence).
void blobs_draw_houses(const BlobsMatrices& m);
// The blended floor; leaves the depth test off.
void blobs_draw_floor(const BlobsMatrices& m);
// Ten vertical and horizontal blur pass pairs into the glow target.
void blobs_blur(void);
// Scene, glow and floor output composed into the window.
void blobs_compose(const BlobsMatrices& m, float row);
