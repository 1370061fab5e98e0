// The three ways the sync device reaches the music player.
#pragma once

#include <cstdint>

// Callbacks through which the editor pauses, seeks and queries the music; a
// null entry is skipped. Each takes the caller's context pointer first.
struct PlayerHooks {
    void (*set_paused)(void* context, int flag);     // flag != 0 pauses, 0 resumes
    void (*seek_row)(void* context, int32_t row);    // move to a sync row
    int (*is_running)(void* context);                // nonzero while the music plays
};
