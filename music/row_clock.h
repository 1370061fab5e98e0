// The row clock: the music channel the show plays, its position as a sync row,
// and the hooks through which the editor pauses and moves it.
#pragma once

#include <cstdint>

#include "music/music.h"

// The position scaler the music is loaded with: rows carry 8 bits of fraction.
#define ROW_CLOCK_POSITION_SCALER 256.0f

// A position no module reaches (order 0xFFFF, row field 0xFFFF); the player refuses it.
#define ROW_CLOCK_NO_POSITION 0xFFFFFFFFull
// The largest order index a position's 16-bit order field holds.
#define ROW_CLOCK_MAX_ORDER 0xFFFF

// The channel the show's module plays on (0 before it is loaded).
extern MusicHandle music_channel;

// Sync row of an order-mode position (order in bits 0-15, row x 256 in bits 16-31).
double row_from_position(uint64_t position);
// Order-mode position of an integer sync row; the inverse of row_from_position there.
// A row whose order index does not fit the position's order field gets ROW_CLOCK_NO_POSITION.
uint64_t position_from_row(int32_t row);
// The frame's row: the music channel's position as a sync row, kept in single precision.
float music_current_row(void);

// Hook: pauses the music channel at *context when flag != 0, else plays on.
void music_set_paused(void* context, int flag);
// Hook: moves the music channel at *context to a sync row.
void music_seek_row(void* context, int32_t row);
// Hook: 1 while the music channel at *context is playing, else 0.
int music_is_running(void* context);
