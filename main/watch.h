// Watching folders for files that change: inotify, read without waiting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file event: the watched folder (its index in the list watch_start was
// given), the file's name in it, and inotify's bits for what happened
// (IN_CLOSE_WRITE, IN_MOVED_TO, ...). Events lost to a full queue come as one
// event with IN_Q_OVERFLOW, folder -1 and no name.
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
