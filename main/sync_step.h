// The shell's side of the sync device: start-up and the per-frame step.
#pragma once

#include "sync/device.h"

// True while the program works against the editor; cleared for good when the
// editor does not answer at start-up.
extern bool client_mode;

// Creates the device and, in client mode, connects to the editor or falls back to files.
SyncDevice* start_sync(void);
// Drains the editor's commands, reports the row, reconnects once or ends the process.
void frame_sync_step(void);
