// The shell's side of the sync device: editor or file mode at start-up, and
// the per-frame update with its one reconnection attempt.
#include "main/sync_step.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/status.h"
#include "main/shell.h"
#include "music/row_clock.h"

bool client_mode = true;

// The music hooks the device pauses, moves and asks the music through.
static const PlayerHooks player_hooks = {music_set_paused, music_seek_row, music_is_running};

SyncDevice* start_sync(void) {
    SyncDevice* device = device_create();
    if (client_mode && device_connect(device) != 0) {
        fprintf(stderr, "Started in client mode, but could not connect to editor!\n");
        fflush(stderr);
        fprintf(stderr, "Switching to non-client mode.\n");
        fflush(stderr);
        client_mode = false;
    }
    return device;
}

void frame_sync_step(void) {
    MusicHandle channel = music_channel;
    int32_t row = (int32_t)floor(row_from_position(music_get_position(music_channel, MUSIC_POS_ORDER)));
    if (device_update(sync_device, row, &player_hooks, &channel) != 0 && client_mode) {
        if (device_connect(sync_device) != 0) {
            fprintf(stderr, "Editor died\n");
            fflush(stderr);
            exit(STATUS_FATAL);
        }
    }
}
