// Watching folders for files that change, read without waiting: inotify on
// Linux (watch_inotify.cpp); on Windows the watch is off (watch_off.cpp) and
// saved files are not picked up while the demo runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What happened to a file, as bits of a WatchEvent's mask: inotify's own
// values, so that its events pass through as they come.
enum : uint32_t {
    WATCH_MODIFY = 0x2,
    WATCH_CLOSE_WRITE = 0x8,
    WATCH_MOVED_FROM = 0x40,
    WATCH_MOVED_TO = 0x80,
    WATCH_CREATE = 0x100,
    WATCH_DELETE = 0x200,
    WATCH_OVERFLOW = 0x4000,
};

// One file event: the watched folder (its index in the list watch_start was
// given), the file's name in it, and the WATCH_ bits for what happened.
// Events lost to a full queue come as one event with WATCH_OVERFLOW, folder
// -1 and no name.
struct WatchEvent {
    int folder;
    std::string name;
    uint32_t mask;
};

// Starts watching the folders for files written, created, deleted or moved in
// them. A folder that cannot be watched is named on stderr and left out;
// false when none can be.
bool watch_start(const std::vector<std::string>& folders);
// Appends the events that arrived since the last call, without waiting (one
// read when none did). False when none did.
bool watch_read(std::vector<WatchEvent>* events);
// Stops watching.
void watch_stop(void);
