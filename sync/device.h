// The sync device: owner of every track, their files and the editor link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "sync/player_hooks.h"
#include "sync/track.h"

typedef int EditorSocket;
#define INVALID_SOCKET (-1)
#define EDITOR_PORT 1338

// The file operations the track file reader goes through, so that it can be
// pointed at another source of bytes.
struct FileHooks {
    void* (*open_stream)(const char* path, const char* mode);
    size_t (*read_stream)(void* destination, size_t size, size_t count, void* stream);
    int (*close_stream)(void* stream);
};

struct SyncDevice {
    char* base_name;          // prefix of every track file name
    SyncTrack** track_table;  // every track, in creation order
    size_t num_tracks;
    int32_t last_sent_row;    // the row last reported to the editor
    EditorSocket editor_socket;
    FileHooks file_hooks;
};

// The program's one device, made at start-up.
extern SyncDevice* sync_device;

// A new device with no tracks and no connection, its files named from "sync"
// in the working directory; null when out of memory.
SyncDevice* device_create(void);
// A new device like device_create whose track files are named from base (a
// path prefix such as "dir/sync"; used as given, not encoded); null when out of memory.
SyncDevice* device_create_at(const char* base);
// Closes the connection and frees every track and the device itself.
void device_destroy(SyncDevice* device);
// Index of the track of that name, or -1.
int find_track(SyncDevice* device, const char* name);
// Appends a new empty track of that name (which must be new); its index, or -1 when out of memory.
int add_track(SyncDevice* device, const char* name);
// The track of sync_device of that name, created when new: read from its file
// in file mode, asked of the editor when connected. Ends the process when out of memory.
SyncTrack* device_get_track(const char* name);
// The file-name form of a track name (in a static buffer the next call overwrites).
const char* encode_track_name(const char* name);
// base + "_" + the encoded name + ".track" (in a static buffer the next call overwrites).
const char* track_file_path(const char* base, const char* name);

// Parses the bytes of a track file: a little-endian key count, then per key its
// row, its value's bits (both little-endian 32-bit) and its type byte. Sets
// *keys to a new key array of exactly *key_count keys (null for none). Returns
// 0; -1 with the reason in why when the bytes are refused; -1 with why empty
// when out of memory. Bytes after the last key are ignored.
int parse_track_file(const unsigned char* bytes, size_t size, TrackKey** keys, int32_t* key_count, char* why,
                     size_t why_size);
// The number of bytes format_track_file writes for a track.
size_t track_file_size(const SyncTrack* track);
// Writes a track in the track file format into bytes (track_file_size of them).
void format_track_file(const SyncTrack* track, unsigned char* bytes);
// Reads a track's keys from its file through the device's file hooks, replacing
// the keys it had. -1 when the file cannot be opened (the track is left as it
// was) or is refused (the track is left empty, with one line on stderr).
int load_track_file(SyncDevice* device, SyncTrack* track);
// Reads a track's keys from its file again, as load_track_file does, but
// replaces them only when the file is read and accepted: otherwise the track
// keeps the keys it had, and one line on stderr says why. 0, or -1.
int reload_track_file(SyncDevice* device, SyncTrack* track);
// Writes a track to a file atomically; -1, with one line on stderr, when it cannot.
int save_track_file(const SyncTrack* track, const char* path);

// Editor link.
// Connects to the editor and exchanges the greeting; the socket, or INVALID_SOCKET.
EditorSocket open_editor_socket(void);
// Sends all bytes; 0, or -1 when the connection took fewer.
int send_exact(EditorSocket socket, const void* bytes, size_t length);
// Asks the editor for a track's keys; -1 (and the connection closed) when the send fails.
int request_track(SyncDevice* device, SyncTrack* track);
// (Re)connects: every track is emptied and asked for again. 0, or -1 when no editor answers.
int device_connect(SyncDevice* device);
// Applies every editor command that has arrived and reports the row while the
// music runs; 0 while connected, -1 when there is no connection or it was just lost.
int device_update(SyncDevice* device, int32_t row, const PlayerHooks* hooks, void* context);
// Applies the editor commands held in bytes, in order, as device_update applies
// those it receives. Returns the bytes used: all of them, or fewer when the last
// command is cut short; -1 when a command breaks the link (an unknown command
// byte, reported on stderr, or a key the track cannot take).
long editor_apply_bytes(SyncDevice* device, const unsigned char* bytes, size_t size, const PlayerHooks* hooks,
                        void* context);
