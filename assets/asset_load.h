// How the asset readers meet a file they cannot use. While the demo starts
// (and when it switches scenes) a shader that fails to compile or link ends
// the process after a key press, and a missing model waits for a key. While a
// live reload builds, they only report, and every failure is counted, so that
// the reload can tell whether what it built may replace what is on screen.
#pragma once

enum AssetLoadMode {
    ASSET_LOAD_START,   // as the demo starts: fatal shaders, a missing model waiting for a key
    ASSET_LOAD_RELOAD,  // report, count and carry on: the caller keeps what it had
};

// A reload under way: the mode to go back to and the failures counted before it.
struct AssetReload {
    AssetLoadMode previous_mode;
    unsigned failures_before;
};

// The mode the readers are in now.
AssetLoadMode asset_load_mode(void);
// Counts one shader, program, model or texture that could not be made.
void asset_load_failed(void);
// Every failure counted since the process started.
unsigned asset_load_failures(void);
// Puts the readers in reload mode for the loads that follow.
AssetReload asset_reload_begin(void);
// Ends a reload, putting the mode back; true when nothing failed since it began.
bool asset_reload_end(AssetReload reload);
