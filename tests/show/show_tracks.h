// What the show's tests share: the choreography text and the song's phrase grid.
#pragma once

#include <string>
#include <vector>

#include "sync/track.h"
#include "sync/track_text.h"

#define SHOW_TRACKS_TEXT DEMO_SOURCE_DIR "/data/tracks/quarnel.tracks"
#define SHOW_SWITCH_TRACK "global:switch"
// A phrase is one order of the song: 64 tracker rows, 32 sync rows.
#define SHOW_PHRASE_ROWS 32

// The choreography's tracks as the text gives them; fails the test when it does not parse.
std::vector<TextTrack> show_read_text(void);
// The text's track of that name, or null.
const TextTrack* show_find_text_track(const std::vector<TextTrack>& tracks, const std::string& name);
// A track's value at a row, evaluated by the demo's own rule from the text's keys.
double show_text_value_at(const TextTrack& track, double row);
