// Hearing a row: the module played from a sync row for a moment, by the editor
// itself, on the music layer the demo plays it with. The output opens at the
// first row heard; without an audio device the layer plays silently and the
// editor works as before.
#pragma once

#include <cstdint>
#include <string>

#include "music/music.h"

// How long a row is heard, in seconds, unless the next one cuts it off.
#define PREVIEW_SECONDS 0.35
#define PREVIEW_FREQUENCY 44100

struct MusicPreview {
    std::string path;    // the module
    bool tried;          // the output was opened (or failed to) already
    MusicHandle handle;  // 0 until opened, or when the module could not be played
    double stop_at;      // when the sound stops, or < 0 while silent
};

// A preview of the module at path, not yet opened.
void preview_init(MusicPreview* p, const std::string& path);
// Plays the module from row for PREVIEW_SECONDS, cutting off what played; now is the caller's clock.
void preview_row(MusicPreview* p, int32_t row, double now);
// Stops the sound once its moment is over.
void preview_update(MusicPreview* p, double now);
// Stops the sound at once.
void preview_stop(MusicPreview* p);
// True while a row is heard.
bool preview_playing(const MusicPreview* p);
// Releases the module's channel.
void preview_free(MusicPreview* p);
