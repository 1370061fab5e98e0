/*
 * Builds the commands of the editor's side as byte strings: the command byte first, then the
 * fields in the order the program reads them. Nothing is sent here. Any byte of a message may be
 * zero, so a caller must take its length from the string and not from a terminator.
 */
#include "sync/editor_messages.h"

#include <cstring>

#include "sync/editor_protocol.h"

// Appends a 32-bit field in network order.
static void editor_message_put_u32(std::string* out, uint32_t value) {
    unsigned char wire[4];
    editor_put_u32(wire, value);
    out->append((const char*)wire, 4);
}

std::string editor_message_put_key(int32_t index, const TrackKey& key) {
    std::string m(1, (char)CMD_PUT_KEY);
    uint32_t bits;
    // The float's bits are copied, not converted: 1.0f leaves as 3f 80 00 00.
    memcpy(&bits, &key.value, 4);
    editor_message_put_u32(&m, (uint32_t)index);
    editor_message_put_u32(&m, (uint32_t)key.row);
    editor_message_put_u32(&m, bits);
    m += (char)key.type;
    return m;
}

std::string editor_message_remove_key(int32_t index, int32_t row) {
    std::string m(1, (char)CMD_REMOVE_KEY);
    editor_message_put_u32(&m, (uint32_t)index);
    editor_message_put_u32(&m, (uint32_t)row);
    return m;
}

std::string editor_message_seek(int32_t row) {
    std::string m(1, (char)CMD_ROW);
    editor_message_put_u32(&m, (uint32_t)row);
    return m;
}

std::string editor_message_play_state(bool paused) {
    return std::string{(char)CMD_PLAY_STATE, (char)(paused ? 1 : 0)};
}

std::string editor_message_write_files(void) {
    return std::string(1, (char)CMD_WRITE_FILES);
}
