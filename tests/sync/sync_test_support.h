// Shared pieces of the sync tests: a device on one end of a socket pair, the
// other end as the editor, and hooks that record what the device asked for.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sync/device.h"

// What the player hooks were asked, and what they answer for is_running.
struct HookLog {
    std::vector<int> pauses;
    std::vector<int32_t> seeks;
    int running = 0;
};

inline void log_set_paused(void* context, int flag) { ((HookLog*)context)->pauses.push_back(flag); }
inline void log_seek_row(void* context, int32_t row) { ((HookLog*)context)->seeks.push_back(row); }
inline int log_is_running(void* context) { return ((HookLog*)context)->running; }
static const PlayerHooks LOG_HOOKS = {log_set_paused, log_seek_row, log_is_running};

// A fresh device whose editor link is one end of a socket pair; the test holds the other.
struct LinkedDevice {
    SyncDevice* device;
    int editor;  // the editor's end
    HookLog log;
    explicit LinkedDevice(const char* base = "sync") {
        device = device_create_at(base);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
        device->editor_socket = pair[0];
        editor = pair[1];
    }
    ~LinkedDevice() {
        device_destroy(device);
        if (editor >= 0) close(editor);
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(write(editor, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
    int update(int32_t row) { return device_update(device, row, &LOG_HOOKS, &log); }
    // Everything the device has sent so far, without waiting.
    std::string received() const {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(editor, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) out.append(buffer, (size_t)n);
        return out;
    }
};

inline std::string be32(uint32_t v) {
    uint32_t wire = htonl(v);
    return std::string((const char*)&wire, 4);
}

inline std::string put_key_bytes(uint32_t track, int32_t row, float value, uint8_t type) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return std::string(1, '\0') + be32(track) + be32((uint32_t)row) + be32(bits) + std::string(1, (char)type);
}

inline std::string remove_key_bytes(uint32_t track, int32_t row) {
    return std::string(1, '\1') + be32(track) + be32((uint32_t)row);
}

inline std::vector<int32_t> track_rows(const SyncTrack* t) {
    std::vector<int32_t> rows;
    for (int32_t i = 0; i < t->key_count; i++) rows.push_back(t->keys[i].row);
    return rows;
}

// Adds a track to a device and returns it.
inline SyncTrack* add_test_track(SyncDevice* d, const char* name) {
    int i = add_track(d, name);
    return d->track_table[i];
}
