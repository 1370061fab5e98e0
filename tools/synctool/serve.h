// synctool serve: the editor's side of the protocol, driven by a command script.
#pragma once

#include <vector>

#include "sync/track_text.h"

struct ServeOptions {
    unsigned port;
    double timeout_seconds;       // longest any wait may take
    const char* script_path;      // commands from this file, or null for standard input
};

// Serves the tracks until the commands end or say quit; returns the process exit status.
int serve_run(const std::vector<TextTrack>& tracks, const ServeOptions& options);
