// The row clock: conversions between music positions and sync rows, and the player hooks.
#include "music/row_clock.h"

MusicHandle music_channel = 0;

double row_from_position(uint64_t position) {
    uint16_t order = (uint16_t)(position & 0xFFFF);
    uint16_t scaled_row = (uint16_t)((position >> 16) & 0xFFFF);
    // 0.00390625 is 1/256 and undoes the position scaler; a sync row spans two tracker rows.
    return ((double)scaled_row * 0.00390625 + (double)order * 64) * 0.5;
}

float music_current_row(void) {
    return (float)row_from_position(music_get_position(music_channel, MUSIC_POS_ORDER));
}

uint64_t position_from_row(int32_t row) {
    // An editor can send any row, but the position has 16 bits for the order
    // index. A row whose order index is negative or past 65,535 (sync rows
    // below -31 or above 2,097,151) has no position of its own: cut to 16 bits
    // it would name another place in the song, so it gets one past any
    // module's end instead.
    int64_t m = (int64_t)row * 2;
    int64_t order = m / 64;
    if (order < 0 || order > ROW_CLOCK_MAX_ORDER) return ROW_CLOCK_NO_POSITION;
    int32_t r = (int32_t)(m % 64);
    int32_t scaled = (int32_t)(r * 256.0);
    // Both halves are widened with their sign, as the player's format expects.
    return (uint64_t)(((int64_t)(int32_t)((uint32_t)scaled << 16)) | (int64_t)order);
}

void music_set_paused(void* context, int flag) {
    MusicHandle handle = *(MusicHandle*)context;
    if (flag)
        music_pause(handle);
    else
        music_play(handle, false);
}

void music_seek_row(void* context, int32_t row) {
    MusicHandle handle = *(MusicHandle*)context;
    music_set_position(handle, position_from_row(row), MUSIC_POS_ORDER);
}

int music_is_running(void* context) {
    MusicHandle handle = *(MusicHandle*)context;
    return music_is_active(handle) == MUSIC_ACTIVE_PLAYING ? 1 : 0;
}
