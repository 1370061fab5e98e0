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

SyncDevice* device_create(void);
void device_destroy(SyncDevice* device);
int find_track(SyncDevice* device, const char* name);
int add_track(SyncDevice* device, const char* name);
// Get-or-create of a track of sync_device by name.
SyncTrack* device_get_track(const char* name);
const char* encode_track_name(const char* name);
const char* track_file_path(const char* base, const char* name);
int load_track_file(SyncDevice* device, SyncTrack* track);
int save_track_file(const SyncTrack* track, const char* path);

// Editor link.
EditorSocket open_editor_socket(void);
int send_exact(EditorSocket socket, const void* bytes, size_t length);
int request_track(SyncDevice* device, SyncTrack* track);
int device_connect(SyncDevice* device);
int device_update(SyncDevice* device, int32_t row, const PlayerHooks* hooks, void* context);
int receive_put_key(EditorSocket socket, SyncDevice* device);
int receive_remove_key(EditorSocket socket, SyncDevice* device);
