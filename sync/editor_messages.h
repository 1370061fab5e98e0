// The editor's commands as bytes on the wire, for every program that plays the
// editor's side of the link (the sync editor, synctool serve).
#pragma once

#include <cstdint>
#include <string>

#include "sync/track.h"

// Sets a key of the track the demo knows by index.
std::string editor_message_put_key(int32_t index, const TrackKey& key);
// Removes the key at row of the track the demo knows by index.
std::string editor_message_remove_key(int32_t index, int32_t row);
// Moves the demo to a row.
std::string editor_message_seek(int32_t row);
// Pauses the demo, or plays it on.
std::string editor_message_play_state(bool paused);
// Has the demo write every track to its file.
std::string editor_message_write_files(void);
