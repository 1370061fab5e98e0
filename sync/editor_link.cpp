// The editor link: greeting, track requests, and the per-frame drain of the
// editor's commands (key edits, seek, pause, save) with the row report.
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
        message[0] = CMD_TRACK_REQUEST;
        editor_put_u32(message + 1, (uint32_t)length);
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

// Bytes of a command's fields after its command byte; -1 for a byte the editor never sends.
static int editor_field_size(unsigned char command) {
    switch (command) {
    case CMD_PUT_KEY: return EDITOR_PUT_KEY_SIZE - 1;
    case CMD_REMOVE_KEY: return EDITOR_REMOVE_KEY_SIZE - 1;
    case CMD_ROW: return EDITOR_ROW_SIZE - 1;
    case CMD_PLAY_STATE: return EDITOR_PLAY_STATE_SIZE - 1;
    case CMD_WRITE_FILES: return 0;
    default: return -1;
    }
}

// Sets the key a key-set command's fields give; 0, or -1 when the track cannot take it.
static int editor_put_key(SyncDevice* data, const unsigned char* body) {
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

// Removes the key a key-removal command's fields give; 0, or -1 when the track cannot let it go.
static int editor_remove_key(SyncDevice* data, const unsigned char* body) {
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

// Carries out one command whose fields have been read; 0, or -1 when it breaks the link.
static int editor_apply(SyncDevice* d, unsigned char command, const unsigned char* fields, const PlayerHooks* hooks,
                        void* context) {
    switch (command) {
    case CMD_PUT_KEY: return editor_put_key(d, fields);
    case CMD_REMOVE_KEY: return editor_remove_key(d, fields);
    case CMD_ROW:
        if (hooks->seek_row) hooks->seek_row(context, (int32_t)editor_get_u32(fields));
        return 0;
    case CMD_PLAY_STATE:
        if (hooks->set_paused) hooks->set_paused(context, fields[0]);
        return 0;
    case CMD_WRITE_FILES: editor_write_files(d); return 0;
    default: return -1;
    }
}

// The line an unknown command byte is reported with.
static void editor_report_unknown(unsigned char command) {
    fprintf(stderr, "unknown cmd: %02x\n", command);
    fflush(stderr);
}

long editor_apply_bytes(SyncDevice* d, const unsigned char* bytes, size_t size, const PlayerHooks* hooks,
                        void* context) {
    size_t at = 0;
    while (at < size) {
        unsigned char command = bytes[at];
        int fields = editor_field_size(command);
        if (fields < 0) {
            editor_report_unknown(command);
            return -1;
        }
        if (size - at - 1 < (size_t)fields) break;
        if (editor_apply(d, command, bytes + at + 1, hooks, context) != 0) return -1;
        at += 1 + (size_t)fields;
    }
    return (long)at;
}

// Reports the row while the music runs and the integer row is new; 0, or -1 when the send fails.
static int editor_report_row(SyncDevice* d, int32_t row, const PlayerHooks* hooks, void* context) {
    if (!hooks->is_running || !hooks->is_running(context) || row == d->last_sent_row) return 0;
    unsigned char message[EDITOR_ROW_SIZE];
    message[0] = CMD_ROW;
    editor_put_u32(message + 1, (uint32_t)row);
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
        int fields = editor_field_size(command);
        if (fields < 0) {
            editor_report_unknown(command);
            break;
        }
        // Once the command byte is in, the rest of the command is waited for.
        unsigned char body[EDITOR_PUT_KEY_SIZE];
        if (fields > 0 && editor_recv(d->editor_socket, body, (size_t)fields) != 0) break;
        if (editor_apply(d, command, body, hooks, context) != 0) break;
    }
    editor_drop(d);
    return -1;
}
