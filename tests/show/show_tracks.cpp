/*
 * Parses the choreography text into tracks, finds one by name and evaluates it at a row through
 * track_value_at, so expected values follow the same interpolation as the demo.
 */
#include "tests/show/show_tracks.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"

std::vector<TextTrack> show_read_text(void) {
    std::vector<TextTrack> tracks;
    std::string error;
    std::string text = read_file(SHOW_TRACKS_TEXT);
    EXPECT_FALSE(text.empty()) << SHOW_TRACKS_TEXT;
    EXPECT_TRUE(track_text_parse(text, "quarnel.tracks", &tracks, &error)) << error;
    return tracks;
}

const TextTrack* show_find_text_track(const std::vector<TextTrack>& tracks, const std::string& name) {
    for (const TextTrack& t : tracks)
        if (t.name == name) return &t;
    return nullptr;
}

double show_text_value_at(const TextTrack& track, double row) {
    // The SyncTrack only borrows the name and keys from the TextTrack; nothing is copied or freed.
    SyncTrack t = {const_cast<char*>(track.name.c_str()), const_cast<TrackKey*>(track.keys.data()),
                   (int32_t)track.keys.size()};
    return track_value_at(&t, row);
}
