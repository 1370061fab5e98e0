// The editor link: greeting, track requests, and the per-frame drain of the
// editor's commands (key edits, seek, pause, save) with the row report.
#include <arpa/inet.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sync/check.h"
#include "sync/device.h"
#include "sync/editor_protocol.h"
#include "sync/net.h"

// Closes the editor connection; the device is then in file mode until the next connect.
static void editor_drop(SyncDevice* d) {
    net_close(d->editor_socket);
    d->editor_socket = INVALID_SOCKET;
}

// Receives exactly length bytes; 0 on success.
static int editor_recv(EditorSocket s, void* bytes, size_t length) {
    return net_recv_all(s, bytes, length) == length ? 0 : -1;
}

// A 32-bit field in network order.
static uint32_t editor_get_u32(const unsigned char* p) {
    uint32_t wire;
    memcpy(&wire, p, 4);
    return ntohl(wire);
}

// Receives a 32-bit field in network order.
static int editor_recv_u32(EditorSocket s, uint32_t* value) {
    uint32_t raw;
    if (editor_recv(s, &raw, sizeof raw) != 0) return -1;
    *value = ntohl(raw);
    return 0;
}

// Connects and greets over one resolved address; the socket, or INVALID_SOCKET.
static EditorSocket editor_try_address(const NetAddress* address) {
    EditorSocket s = net_open_stream(address->family);
    if (s < 0) return INVALID_SOCKET;
    char reply[EDITOR_GREETING_REPLY_SIZE];
    // Whatever else listens on the port may take the connection and never
    // answer: the reply is waited for a limited time, unlike any later receive.
    if (net_connect(s, address) == 0 && send_exact(s, EDITOR_GREETING, EDITOR_GREETING_SIZE) == 0 &&
        net_recv_all_within(s, reply, sizeof reply, EDITOR_GREETING_TIMEOUT_MS) == sizeof reply &&
        memcmp(reply, EDITOR_GREETING_REPLY, sizeof reply) == 0)
        return s;
    net_close(s);
    return INVALID_SOCKET;
}

EditorSocket open_editor_socket(void) {
    NetAddress addresses[NET_MAX_ADDRESSES];
    int count = net_resolve(EDITOR_HOST, EDITOR_PORT, addresses, NET_MAX_ADDRESSES);
    for (int i = 0; i < count; i++) {
        EditorSocket s = editor_try_address(&addresses[i]);
        if (s != INVALID_SOCKET) return s;
    }
    return INVALID_SOCKET;
}

int send_exact(EditorSocket socket, const void* bytes, size_t len) {
    SYNC_CHECK(len <= INT_MAX);
    return net_send_all(socket, bytes, len) == len ? 0 : -1;
}

int request_track(SyncDevice* d, SyncTrack* t) {
    size_t length = strlen(t->name);
    SYNC_CHECK(strlen(t->name) <= UINT32_MAX);
    // One buffer, one send: the command, its length and the name leave together.
    unsigned char* message = (unsigned char*)malloc(EDITOR_TRACK_REQUEST_HEADER_SIZE + length);
    int result = -1;
    if (message) {
        uint32_t wire_length = htonl((uint32_t)length);
        message[0] = CMD_TRACK_REQUEST;
        memcpy(message + 1, &wire_length, 4);
        memcpy(message + EDITOR_TRACK_REQUEST_HEADER_SIZE, t->name, length);
        result = send_exact(d->editor_socket, message, EDITOR_TRACK_REQUEST_HEADER_SIZE + length);
        free(message);
    }
    if (result != 0) {
        editor_drop(d);
        return -1;
    }
    return 0;
}

int device_connect(SyncDevice* d) {
    if (d->editor_socket != INVALID_SOCKET) editor_drop(d);
    d->editor_socket = open_editor_socket();
    if (d->editor_socket == INVALID_SOCKET) return -1;
    for (size_t i = 0; i < d->num_tracks; i++) {
        SyncTrack* t = d->track_table[i];
        free(t->keys);
        t->keys = nullptr;
        t->key_count = 0;
    }
    for (size_t i = 0; i < d->num_tracks; i++)
        if (request_track(d, d->track_table[i]) != 0) return -1;
    return 0;
}

int receive_put_key(EditorSocket socket, SyncDevice* data) {
    // The fields arrive in one receive: one call per message, not per field.
    unsigned char body[EDITOR_PUT_KEY_SIZE - 1];
    if (editor_recv(socket, body, sizeof body) != 0) return -1;
    uint32_t track = editor_get_u32(body), row = editor_get_u32(body + 4), value_bits = editor_get_u32(body + 8);
    unsigned char type = body[12];
    // A key the table cannot hold is dropped and the link kept: the message was
    // read whole, so the stream is still in step.
    if (type >= KEY_TYPE_COUNT) {
        fprintf(stderr, "editor key at row %d of track %u ignored: type %u is not 0 to 3\n", (int32_t)row, track, type);
        return 0;
    }
    if (track >= data->num_tracks) {
        fprintf(stderr, "editor key at row %d ignored: no track %u\n", (int32_t)row, track);
        return 0;
    }
    SYNC_CHECK(type < KEY_TYPE_COUNT);
    SYNC_CHECK(track < data->num_tracks);
    TrackKey key;
    key.row = (int32_t)row;
    memcpy(&key.value, &value_bits, sizeof key.value);
    key.type = (KeyType)type;
    return put_key(data->track_table[track], &key);
}

int receive_remove_key(EditorSocket socket, SyncDevice* data) {
    unsigned char body[EDITOR_REMOVE_KEY_SIZE - 1];
    if (editor_recv(socket, body, sizeof body) != 0) return -1;
    uint32_t track = editor_get_u32(body), row = editor_get_u32(body + 4);
    if (track >= data->num_tracks) {
        fprintf(stderr, "editor key removal at row %d ignored: no track %u\n", (int32_t)row, track);
        return 0;
    }
    SYNC_CHECK(track < data->num_tracks);
    SyncTrack* t = data->track_table[track];
    // Removing a key that is not there asks for what already holds.
    if (locate_key(t, (int32_t)row) < 0) return 0;
    return remove_key(t, (int32_t)row);
}

// Writes every track to its file, in table order.
static void editor_write_files(SyncDevice* d) {
    for (size_t i = 0; i < d->num_tracks; i++) {
        SyncTrack* t = d->track_table[i];
        save_track_file(t, track_file_path(d->base_name, t->name));
    }
}

// Reports the row while the music runs and the integer row is new; 0, or -1 when the send fails.
static int editor_report_row(SyncDevice* d, int32_t row, const PlayerHooks* hooks, void* context) {
    if (!hooks->is_running || !hooks->is_running(context) || row == d->last_sent_row) return 0;
    unsigned char message[EDITOR_ROW_SIZE];
    uint32_t wire_row = htonl((uint32_t)row);
    message[0] = CMD_ROW;
    memcpy(message + 1, &wire_row, 4);
    if (send_exact(d->editor_socket, message, sizeof message) != 0) return -1;
    d->last_sent_row = row;
    return 0;
}

int device_update(SyncDevice* d, int32_t row, const PlayerHooks* hooks, void* context) {
    if (d->editor_socket == INVALID_SOCKET) return -1;
    for (;;) {
        if (net_poll_readable(d->editor_socket) <= 0) {
            if (editor_report_row(d, row, hooks, context) != 0) break;
            return 0;
        }
        unsigned char command;
        if (editor_recv(d->editor_socket, &command, 1) != 0) break;
        int failed = 0;
        switch (command) {
        case CMD_PUT_KEY: failed = receive_put_key(d->editor_socket, d); break;
        case CMD_REMOVE_KEY: failed = receive_remove_key(d->editor_socket, d); break;
        case CMD_ROW: {
            uint32_t seek;
            failed = editor_recv_u32(d->editor_socket, &seek);
            if (!failed && hooks->seek_row) hooks->seek_row(context, (int32_t)seek);
            break;
        }
        case CMD_PLAY_STATE: {
            unsigned char flag;
            failed = editor_recv(d->editor_socket, &flag, 1);
            if (!failed && hooks->set_paused) hooks->set_paused(context, flag);
            break;
        }
        case CMD_WRITE_FILES: editor_write_files(d); break;
        default:
            fprintf(stderr, "unknown cmd: %02x\n", command);
            fflush(stderr);
            failed = 1;
            break;
        }
        if (failed) break;
    }
    editor_drop(d);
    return -1;
}
