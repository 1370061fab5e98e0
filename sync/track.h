// Sync tracks: keyframed curves evaluated at a fractional row.
#pragma once

#include <cstdint>

enum KeyType {
    KEY_TYPE_STEP = 0,    // hold the key's value until the next key
    KEY_TYPE_LINEAR = 1,  // straight line to the next key
    KEY_TYPE_SMOOTH = 2,  // smoothstep to the next key
    KEY_TYPE_RAMP = 3,    // quadratic ease-in to the next key
    KEY_TYPE_COUNT = 4,
};

struct TrackKey {
    int32_t row;
    float value;
    KeyType type;
};

struct SyncTrack {
    char* name;       // owned
    TrackKey* keys;   // owned, sorted by row, exactly key_count long (or null)
    int32_t key_count;
};

// Index of the key at row, or -(insertion point) - 1 when there is none.
int32_t locate_key(const SyncTrack* track, int32_t row);
// The track's value at a fractional row (0 for a track without keys).
double track_value_at(const SyncTrack* track, double row);
// The value at a fractional row between key k and the key after it, next: k's
// interpolation, as track_value_at gives it there (for callers that walk the keys).
double track_segment_value(const TrackKey* k, const TrackKey* next, double row);
// The track's values at count rows from first, step (> 0) apart, each as
// track_value_at gives it, in one walk over the keys instead of a search each.
void track_values_along(const SyncTrack* track, double first, double step, int32_t count, double* out);
// Sets a key at its row, replacing one already there. 0, or -1 when out of memory.
int put_key(SyncTrack* track, const TrackKey* key);
// Removes the key at exactly row, which must exist. 0, or -1 on failure.
int remove_key(SyncTrack* track, int32_t row);
