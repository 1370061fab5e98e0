// Sync tracks: a sorted, exactly sized key array per track and its evaluation.
#include "sync/track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sync/check.h"

int32_t locate_key(const SyncTrack* t, int32_t row) {
    int32_t lo = 0;
    int32_t hi = t->key_count;
    while (lo < hi) {
        int32_t mi = (lo + hi) / 2;
        SYNC_CHECK(mi != hi);
        if (t->keys[mi].row < row)
            lo = mi + 1;
        else if (t->keys[mi].row > row)
            hi = mi;
        else
            return mi;
    }
    SYNC_CHECK(lo == hi);
    return -lo - 1;
}

double track_value_at(const SyncTrack* t, double row) {
    if (t->key_count == 0) return 0.0;
    // Rows beyond the 32-bit range lie before or after every key.
    double floor_row = floor(row);
    if (!(floor_row >= (double)INT32_MIN)) return t->keys[0].value;
    if (floor_row > (double)INT32_MAX) return t->keys[t->key_count - 1].value;
    int32_t i = locate_key(t, (int32_t)floor_row);
    if (i < 0) {
        i = -i - 2;
        if (i < 0) return t->keys[0].value;
    }
    if (i > t->key_count - 2) return t->keys[t->key_count - 1].value;
    return track_segment_value(&t->keys[i], &t->keys[i + 1], row);
}

double track_segment_value(const TrackKey* k, const TrackKey* n, double row) {
    // Widened first: keys at the far ends of the row range must not overflow.
    double span = (double)((int64_t)n->row - k->row);
    double u = (row - k->row) / span;
    // The difference is taken in single precision, like the values themselves.
    float d = n->value - k->value;
    switch (k->type) {
    case KEY_TYPE_STEP: return k->value;
    case KEY_TYPE_LINEAR: return k->value + u * d;
    case KEY_TYPE_SMOOTH: return k->value + ((3.0 - u * 2.0) * (u * u)) * d;
    case KEY_TYPE_RAMP: return k->value + pow(u, 2.0) * d;
    default: SYNC_CHECK(0); return 0.0;
    }
}

void track_values_along(const SyncTrack* t, double first, double step, int32_t count, double* out) {
    // The key at or before the row, -1 before the first; it only moves forward.
    int32_t k = -1;
    double floor_first = floor(first);
    if (floor_first > (double)INT32_MAX) {
        k = t->key_count - 1;
    } else if (floor_first >= (double)INT32_MIN && t->key_count > 0) {
        k = locate_key(t, (int32_t)floor_first);
        if (k < 0) k = -k - 2;
    }
    for (int32_t i = 0; i < count; i++) {
        double row = first + step * i;
        while (k + 1 < t->key_count && t->keys[k + 1].row <= row) k++;
        // Before the first key and from the last one on, the value is a key's own.
        out[i] = k >= 0 && k + 1 < t->key_count ? track_segment_value(&t->keys[k], &t->keys[k + 1], row)
                                                : track_value_at(t, row);
    }
}

// Byte size of count keys, or 0 with *overflow set when it does not fit a size_t.
static size_t track_keys_size(size_t count, bool* overflow) {
    *overflow = count > SIZE_MAX / sizeof(TrackKey);
    return *overflow ? 0 : count * sizeof(TrackKey);
}

int put_key(SyncTrack* t, const TrackKey* key) {
    int32_t i = locate_key(t, key->row);
    if (i >= 0) {
        t->keys[i] = *key;
        return 0;
    }
    int32_t p = -i - 1;
    bool overflow;
    size_t size = track_keys_size((size_t)t->key_count + 1, &overflow);
    if (overflow || t->key_count == INT32_MAX) return -1;
    TrackKey* keys = (TrackKey*)realloc(t->keys, size);
    if (!keys) return -1;
    t->keys = keys;
    t->key_count++;
    memmove(&t->keys[p + 1], &t->keys[p], sizeof(TrackKey) * (size_t)(t->key_count - 1 - p));
    t->keys[p] = *key;
    return 0;
}

int remove_key(SyncTrack* t, int32_t row) {
    int32_t idx = locate_key(t, row);
    SYNC_CHECK(idx >= 0);
    SYNC_CHECK(t->keys);
    TrackKey removed = t->keys[idx];
    int32_t after = t->key_count - idx - 1;
    memmove(&t->keys[idx], &t->keys[idx + 1], sizeof(TrackKey) * (size_t)after);
    size_t size = sizeof(TrackKey) * (size_t)(t->key_count - 1);
    TrackKey* keys = size ? (TrackKey*)realloc(t->keys, size) : nullptr;
    if (size == 0) {
        free(t->keys);
    } else if (!keys) {
        // The block could not shrink: put the key back so the track stays as it was.
        memmove(&t->keys[idx + 1], &t->keys[idx], sizeof(TrackKey) * (size_t)after);
        t->keys[idx] = removed;
        return -1;
    }
    t->keys = keys;
    t->key_count--;
    return 0;
}
