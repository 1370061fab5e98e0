/*
 * Holds the process-wide load mode and a running failure count, both of which a reload snapshots
 * at its start.
 */
#include "assets/asset_load.h"

static struct {
    AssetLoadMode mode;
    unsigned failures;
} _asset_load = {ASSET_LOAD_START, 0};

AssetLoadMode asset_load_mode(void) { return _asset_load.mode; }

void asset_load_failed(void) { _asset_load.failures++; }

unsigned asset_load_failures(void) { return _asset_load.failures; }

AssetReload asset_reload_begin(void) {
    AssetReload reload = {_asset_load.mode, _asset_load.failures};
    _asset_load.mode = ASSET_LOAD_RELOAD;
    return reload;
}

bool asset_reload_end(AssetReload reload) {
    _asset_load.mode = reload.previous_mode;
    // The count is never reset, so 3 before and 4 now means one load failed in between.
    return _asset_load.failures == reload.failures_before;
}
