// The editor's side of the demo link: a listening server on the loopback
// addresses that takes one demo at a time, reads what it sends without ever
// waiting, checks every byte, and sends the editor's commands.
//
// The protocol's reading half is a pure function (link_parse) over bytes in
// memory; the sockets around it stay thin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sync/track.h"

// Longest track name the link accepts from a demo: far beyond any name that
// has a track file, short enough that a bad length cannot make us hoard memory.
#define LINK_NAME_MAX 4096
// Seconds between attempts to listen while the port is taken.
#define LINK_RETRY_SECONDS 3.0
// Bytes the demo may leave unread before the link gives it up.
#define LINK_OUTGOING_MAX (256u << 20)

enum LinkEventKind {
    LINK_EVENT_CONNECTED,      // a demo greeted: a new connection, its requests count from 0
    LINK_EVENT_TRACK_REQUEST,  // index, name
    LINK_EVENT_ROW,            // row: the demo's row while it plays
    LINK_EVENT_GONE,           // the demo went away or was dropped; message says why
};

struct LinkEvent {
    LinkEventKind kind;
    int32_t index;       // a request's index on its connection
    int32_t row;
    std::string text;    // a request's name, or why the demo is gone
};

// The state of reading one connection's bytes.
struct LinkParser {
    size_t greeting_seen;  // bytes of the demo's greeting matched so far
    std::string pending;   // the start of a command not whole yet
    int32_t requests;      // track requests so far
};

// Starts reading a new connection.
void link_parser_init(LinkParser* parser);
// Reads received bytes, appending an event for each whole message. False, with
// the reason in *error, at the first byte that breaks the protocol: a wrong
// greeting, an unknown command byte or an absurd name length.
bool link_parse(LinkParser* parser, const char* bytes, size_t size, std::vector<LinkEvent>* events,
                std::string* error);

enum LinkState {
    LINK_NOT_LISTENING,  // the port is taken (or cannot be opened): trying again
    LINK_LISTENING,      // waiting for a demo
    LINK_CONNECTED,      // a demo has greeted
};

#define LINK_MAX_LISTENERS 2

struct EditorLink {
    unsigned port;
    LinkState state;
    std::string message;     // what happened last, for the status line
    int listeners[LINK_MAX_LISTENERS];
    int listener_count;
    double retry_at;         // when to try listening again
    int socket;              // the demo's connection (greeted or not), or -1
    LinkParser parser;
    std::string outgoing;    // bytes the demo has not taken yet, from outgoing_sent on
    size_t outgoing_sent;
    std::vector<LinkEvent> later;  // what happened while sending, told at the next poll
};

// A link on port that listens nowhere yet and has no demo.
void link_init(EditorLink* link, unsigned port);
// Starts listening on port (0 picks a free one, then link->port tells which) at
// 127.0.0.1 and ::1. When the port is taken the link says so and keeps trying.
void link_start(EditorLink* link, unsigned port, double now);
// Does what the network allows without waiting: listens again when due, takes
// a new demo (replacing the old one), reads and checks its bytes, and sends what
// is queued. Appends what happened to events.
void link_poll(EditorLink* link, double now, std::vector<LinkEvent>* events);
// Queues bytes for the connected demo and sends what the socket takes now;
// without a demo they are dropped (a new demo asks for everything anew).
void link_send(EditorLink* link, const std::string& bytes);
// Gives up the connected demo (one that floods the editor), appending its going
// to events with why; the next demo to connect is served.
void link_close_demo(EditorLink* link, const std::string& why, std::vector<LinkEvent>* events);
// Closes the connection and the listeners.
void link_stop(EditorLink* link);
