// The editor's side of the demo link: parser and a non-blocking server.
#include "editor/link/link.h"

#include <cstdio>
#include <cstring>

#include "sync/editor_protocol.h"
#include "sync/net.h"

// The loopback addresses "localhost" may resolve to on the demo's side.
static const char* const LINK_ADDRESSES[LINK_MAX_LISTENERS] = {"127.0.0.1", "::1"};
// Bytes read from the demo in one poll at most, so a flood cannot hold the window.
#define LINK_READ_BUDGET (1u << 20)
#define LINK_READ_CHUNK 65536

// ---- the protocol ----

void link_parser_init(LinkParser* parser) {
    parser->greeting_seen = 0;
    parser->pending.clear();
    parser->requests = 0;
}

static uint32_t link_get_u32(const char* bytes) {
    return editor_get_u32((const unsigned char*)bytes);
}

bool link_parse(LinkParser* parser, const char* bytes, size_t size, std::vector<LinkEvent>* events,
                std::string* error) {
    size_t at = 0;
    // The greeting is checked byte by byte, so a wrong one is refused at once.
    while (parser->greeting_seen < EDITOR_GREETING_SIZE && at < size) {
        if (bytes[at] != EDITOR_GREETING[parser->greeting_seen]) {
            *error = "wrong greeting";
            return false;
        }
        at++;
        if (++parser->greeting_seen == EDITOR_GREETING_SIZE) events->push_back(LinkEvent{LINK_EVENT_CONNECTED, 0, 0, ""});
    }
    std::string& p = parser->pending;
    p.append(bytes + at, size - at);
    size_t used = 0;
    while (used < p.size()) {
        unsigned char command = (unsigned char)p[used];
        size_t left = p.size() - used;
        if (command == CMD_ROW) {
            if (left < EDITOR_ROW_SIZE) break;
            events->push_back(LinkEvent{LINK_EVENT_ROW, 0, (int32_t)link_get_u32(&p[used + 1]), ""});
            used += EDITOR_ROW_SIZE;
        } else if (command == CMD_TRACK_REQUEST) {
            if (left < EDITOR_TRACK_REQUEST_HEADER_SIZE) break;
            uint32_t length = link_get_u32(&p[used + 1]);
            if (length == 0 || length > LINK_NAME_MAX) {
                *error = "a track name of " + std::to_string(length) + " bytes";
                return false;
            }
            if (left - EDITOR_TRACK_REQUEST_HEADER_SIZE < length) break;
            std::string name = p.substr(used + EDITOR_TRACK_REQUEST_HEADER_SIZE, length);
            events->push_back(LinkEvent{LINK_EVENT_TRACK_REQUEST, parser->requests++, 0, name});
            used += EDITOR_TRACK_REQUEST_HEADER_SIZE + length;
        } else {
            char text[48];
            snprintf(text, sizeof text, "unknown command byte %02x", command);
            *error = text;
            return false;
        }
    }
    p.erase(0, used);
    return true;
}

// ---- the server ----

// Opens a listening socket on one numeric address; -1 with *error telling why.
static int link_listen_on(const char* address, unsigned port, NetListenError* error) {
    NetAddress a;
    if (net_resolve(address, port, &a, 1) != 1) {
        *error = NET_LISTEN_FAILED;
        return -1;
    }
    return net_listen_nonblocking(&a, error);
}

// Tries to listen on every loopback address; a port taken on any of them is no port.
static void link_try_listen(EditorLink* link, double now) {
    link->listener_count = 0;
    unsigned port = link->port;
    bool failure = false;
    NetListenError error = NET_LISTEN_FAILED;
    for (const char* address : LINK_ADDRESSES) {
        int s = link_listen_on(address, port, &error);
        if (s < 0) {
            // A loopback address the machine lacks is no loss; a taken port is.
            failure = error != NET_LISTEN_FAILED;
            if (failure) break;
            continue;
        }
        // Port 0 takes a free port on the first address; the second must get the same.
        if (port == 0) port = net_local_port(s);
        link->listeners[link->listener_count++] = s;
    }
    if (failure || link->listener_count == 0) {
        for (int i = 0; i < link->listener_count; i++) net_close(link->listeners[i]);
        link->listener_count = 0;
        link->state = LINK_NOT_LISTENING;
        link->retry_at = now + LINK_RETRY_SECONDS;
        link->message = "port " + std::to_string(link->port) + (error == NET_LISTEN_IN_USE ? " is in use" : " cannot be opened") +
                        ": trying again every " + std::to_string((int)LINK_RETRY_SECONDS) + " s";
        return;
    }
    link->port = port;
    link->state = LINK_LISTENING;
    link->message = "listening on port " + std::to_string(port);
}

void link_init(EditorLink* link, unsigned port) {
    link->port = port;
    link->state = LINK_NOT_LISTENING;
    link->listener_count = 0;
    link->socket = -1;
    link->outgoing.clear();
    link->outgoing_sent = 0;
    link->later.clear();
    link_parser_init(&link->parser);
}

void link_start(EditorLink* link, unsigned port, double now) {
    link_init(link, port);
    link_try_listen(link, now);
}

// Ends the connection; a greeted demo's going is an event with the reason.
static void link_drop(EditorLink* link, const std::string& why, std::vector<LinkEvent>* events) {
    if (link->socket < 0) return;
    net_close(link->socket);
    link->socket = -1;
    link->outgoing.clear();
    link->outgoing_sent = 0;
    bool was_connected = link->state == LINK_CONNECTED;
    link->state = LINK_LISTENING;
    link->message = why;
    if (was_connected) events->push_back(LinkEvent{LINK_EVENT_GONE, 0, 0, why});
}

// Sends what the socket takes without waiting; false when the demo is gone.
static bool link_flush(EditorLink* link) {
    while (link->outgoing_sent < link->outgoing.size()) {
        long long n = net_send_some(link->socket, link->outgoing.data() + link->outgoing_sent,
                                    link->outgoing.size() - link->outgoing_sent);
        if (n == NET_WOULD_BLOCK) break;
        if (n <= 0) return false;
        link->outgoing_sent += (size_t)n;
    }
    if (link->outgoing_sent == link->outgoing.size()) {
        link->outgoing.clear();
        link->outgoing_sent = 0;
    } else if (link->outgoing_sent > link->outgoing.size() / 2) {
        link->outgoing.erase(0, link->outgoing_sent);
        link->outgoing_sent = 0;
    }
    return true;
}

void link_send(EditorLink* link, const std::string& bytes) {
    if (link->socket < 0 || link->state != LINK_CONNECTED) return;
    // What happens here is told at the next poll.
    if (link->outgoing.size() - link->outgoing_sent + bytes.size() > LINK_OUTGOING_MAX) {
        link_drop(link, "dropped the demo: it stopped reading", &link->later);
        return;
    }
    link->outgoing += bytes;
    if (link->outgoing.size() - link->outgoing_sent == bytes.size() && !link_flush(link))
        link_drop(link, "demo gone", &link->later);
}

// Takes every waiting connection; the newest replaces the demo there was.
static void link_accept(EditorLink* link, std::vector<LinkEvent>* events) {
    for (int i = 0; i < link->listener_count; i++) {
        for (;;) {
            int s = net_accept_nonblocking(link->listeners[i]);
            if (s < 0) break;
            link_drop(link, "demo gone: a new connection replaced it", events);
            link->socket = s;
            link_parser_init(&link->parser);
        }
    }
}

// Reads what the demo has sent and checks it.
static void link_read(EditorLink* link, std::vector<LinkEvent>* events) {
    char buffer[LINK_READ_CHUNK];
    size_t budget = LINK_READ_BUDGET;
    while (link->socket >= 0 && budget > 0) {
        long long n = net_recv_some(link->socket, buffer, sizeof buffer);
        if (n == NET_WOULD_BLOCK) return;
        if (n <= 0) {
            link_drop(link, "demo gone", events);
            return;
        }
        budget -= (size_t)n < budget ? (size_t)n : budget;
        std::string error;
        size_t first = events->size();
        bool ok = link_parse(&link->parser, buffer, (size_t)n, events, &error);
        for (size_t i = first; i < events->size(); i++) {
            if ((*events)[i].kind != LINK_EVENT_CONNECTED) continue;
            link->state = LINK_CONNECTED;
            link->message = "demo connected";
            link->outgoing.append(EDITOR_GREETING_REPLY, EDITOR_GREETING_REPLY_SIZE);
        }
        if (!ok) {
            link_drop(link, "dropped the demo: " + error, events);
            return;
        }
        if (!link_flush(link)) link_drop(link, "demo gone", events);
    }
}

void link_poll(EditorLink* link, double now, std::vector<LinkEvent>* events) {
    if (link->state == LINK_NOT_LISTENING && link->listener_count == 0 && now >= link->retry_at)
        link_try_listen(link, now);
    events->insert(events->end(), link->later.begin(), link->later.end());
    link->later.clear();
    link_accept(link, events);
    link_read(link, events);
    if (link->socket >= 0 && !link_flush(link)) link_drop(link, "demo gone", events);
}

void link_close_demo(EditorLink* link, const std::string& why, std::vector<LinkEvent>* events) {
    link_drop(link, why, events);
}

void link_stop(EditorLink* link) {
    if (link->socket >= 0) net_close(link->socket);
    link->socket = -1;
    for (int i = 0; i < link->listener_count; i++) net_close(link->listeners[i]);
    link->listener_count = 0;
    link->state = LINK_NOT_LISTENING;
}
