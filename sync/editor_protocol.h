// The sync editor's wire protocol, shared by the device and the tools that speak it.
//
// TCP, integers in network byte order, a key value as its float's bit pattern,
// names as raw bytes. Each command is one byte followed by its fields.
#pragma once

#include <cstdint>

#define EDITOR_HOST "localhost"
#define EDITOR_GREETING "hello, synctracker!"     // program -> editor, without terminator
#define EDITOR_GREETING_REPLY "hello, demo!"      // editor -> program, without terminator
#define EDITOR_GREETING_SIZE (sizeof EDITOR_GREETING - 1)
#define EDITOR_GREETING_REPLY_SIZE (sizeof EDITOR_GREETING_REPLY - 1)
// How long the program waits for the editor's whole reply to its greeting; a
// peer that says less in that time is no editor.
#define EDITOR_GREETING_TIMEOUT_MS 3000

enum EditorCommand {
    CMD_PUT_KEY = 0,        // editor -> program: track (4), row (4), value (4), type (1)
    CMD_REMOVE_KEY = 1,     // editor -> program: track (4), row (4)
    CMD_TRACK_REQUEST = 2,  // program -> editor: name length (4), name
    CMD_ROW = 3,            // both: row (4); a seek from the editor, the current row from the program
    CMD_PLAY_STATE = 4,     // editor -> program: flag (1), nonzero pauses
    CMD_WRITE_FILES = 5,    // editor -> program: write every track to its file
};

// Whole message sizes, command byte included.
#define EDITOR_PUT_KEY_SIZE 14
#define EDITOR_REMOVE_KEY_SIZE 9
#define EDITOR_ROW_SIZE 5
#define EDITOR_PLAY_STATE_SIZE 2
#define EDITOR_TRACK_REQUEST_HEADER_SIZE 5

// Writes a 32-bit field in network order into four bytes.
inline void editor_put_u32(unsigned char* p, uint32_t value) {
    p[0] = (unsigned char)(value >> 24);
    p[1] = (unsigned char)(value >> 16);
    p[2] = (unsigned char)(value >> 8);
    p[3] = (unsigned char)value;
}

// Reads a 32-bit field in network order from four bytes.
inline uint32_t editor_get_u32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}
