// synctool serve: listens on localhost like the editor, greets the demo,
// answers each track request with that track's keys, and sends what its
// commands say. Events go to standard output, one line each, flushed.
//
// Commands run one at a time, in order; the demo is served while they wait.
// Commands that send (seek, pause, play, save, raw) wait for a demo first;
// key and remove change serve's own tracks and reach the demo once it has
// asked for the track. Every wait ends with an error after the time-out, and
// any fault names its line and ends the run with status 1.
#include "tools/synctool/serve.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/files.h"
#include "base/status.h"
#include "sync/editor_messages.h"
#include "sync/editor_protocol.h"
#include "sync/net.h"

#define SERVE_MAX_LISTENERS 4
#define SERVE_READ_CHUNK 65536

// What the command being run waits for before the next one is read.
enum ServeWait {
    SERVE_WAIT_NONE,
    SERVE_WAIT_CONNECT,     // connected, and at least count connections so far
    SERVE_WAIT_DISCONNECT,  // not connected
    SERVE_WAIT_REQUESTS,    // at least count requests on this connection
    SERVE_WAIT_REQUEST,     // name requested on this connection
    SERVE_WAIT_ROW,         // a row of at least count reported since the last seek
    SERVE_WAIT_SLEEP,       // only the deadline
};

static struct {
    std::vector<TextTrack> tracks;
    ServeOptions options;
    int listeners[SERVE_MAX_LISTENERS];
    int listener_count;
    struct {
        int fd;  // -1 when no demo is connected
        bool greeted;
        std::string in;                     // bytes received and not yet handled
        std::vector<std::string> requested; // track names by index on this connection
        int count;                          // greeted connections so far
        bool have_row;
        int32_t last_row;
    } conn;
    struct {
        std::vector<std::string> lines;  // script lines, when commands come from a file
        size_t next;
        std::string label;
        int line_number;
        std::string pending;  // standard input not yet split into lines
        bool ended;
    } input;
    struct {
        ServeWait what;
        long long count;
        std::string name;
        double deadline;
        std::string text;  // the command, for the time-out message
    } wait;
} _serve;

// Seconds on a monotonic clock.
static double serve_now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// One event line on standard output.
static void serve_event(const std::string& line) {
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Reports a fault of the commands at their current line and ends the run.
static void serve_fail(const std::string& message) {
    fprintf(stderr, "%s:%d: %s\n", _serve.input.label.c_str(), _serve.input.line_number, message.c_str());
    exit(STATUS_FAILED);
}

// The track of the text of that name, or null.
static TextTrack* serve_find_track(const std::string& name) {
    for (TextTrack& t : _serve.tracks)
        if (t.name == name) return &t;
    return nullptr;
}

// Index of a track on the current connection, or -1 when the demo has not asked for it.
static int serve_track_index(const std::string& name) {
    for (size_t i = 0; i < _serve.conn.requested.size(); i++)
        if (_serve.conn.requested[i] == name) return (int)i;
    return -1;
}

// Closes the demo's connection and forgets what it asked for.
static void serve_close_connection(void) {
    if (_serve.conn.fd < 0) return;
    net_close(_serve.conn.fd);
    _serve.conn.fd = -1;
    bool was_greeted = _serve.conn.greeted;
    _serve.conn.greeted = false;
    _serve.conn.in.clear();
    _serve.conn.requested.clear();
    if (was_greeted) serve_event("disconnected");
}

// Sends bytes to the demo; a failed send closes the connection.
static void serve_send(const std::string& bytes) {
    if (_serve.conn.fd < 0 || !_serve.conn.greeted) return;
    if (net_send_all(_serve.conn.fd, bytes.data(), bytes.size()) != bytes.size()) serve_close_connection();
}

// Handles every whole message the demo has sent; false on a protocol fault.
static bool serve_handle_input(void) {
    std::string& in = _serve.conn.in;
    size_t at = 0;
    if (!_serve.conn.greeted) {
        if (in.size() < EDITOR_GREETING_SIZE) return true;
        if (in.compare(0, EDITOR_GREETING_SIZE, EDITOR_GREETING) != 0) {
            fprintf(stderr, "synctool serve: a client sent a wrong greeting; closed\n");
            return false;
        }
        at = EDITOR_GREETING_SIZE;
        _serve.conn.greeted = true;
        _serve.conn.count++;
        if (net_send_all(_serve.conn.fd, EDITOR_GREETING_REPLY, EDITOR_GREETING_REPLY_SIZE) !=
            EDITOR_GREETING_REPLY_SIZE)
            return false;
        serve_event("connected " + std::to_string(_serve.conn.count));
    }
    while (at < in.size()) {
        unsigned char command = (unsigned char)in[at];
        if (command == CMD_ROW) {
            if (in.size() - at < EDITOR_ROW_SIZE) break;
            uint32_t wire;
            memcpy(&wire, in.data() + at + 1, 4);
            _serve.conn.last_row = (int32_t)ntohl(wire);
            _serve.conn.have_row = true;
            serve_event("row " + std::to_string(_serve.conn.last_row));
            at += EDITOR_ROW_SIZE;
        } else if (command == CMD_TRACK_REQUEST) {
            if (in.size() - at < EDITOR_TRACK_REQUEST_HEADER_SIZE) break;
            uint32_t wire;
            memcpy(&wire, in.data() + at + 1, 4);
            size_t length = ntohl(wire);
            if (in.size() - at - EDITOR_TRACK_REQUEST_HEADER_SIZE < length) break;
            std::string name = in.substr(at + EDITOR_TRACK_REQUEST_HEADER_SIZE, length);
            at += EDITOR_TRACK_REQUEST_HEADER_SIZE + length;
            int index = (int)_serve.conn.requested.size();
            _serve.conn.requested.push_back(name);
            serve_event("request " + std::to_string(index) + " " + track_text_escape_name(name));
            const TextTrack* track = serve_find_track(name);
            if (!track) {
                _serve.tracks.push_back(TextTrack{name, {}, 0});
                track = &_serve.tracks.back();
            }
            std::string keys;
            for (const TrackKey& key : track->keys) keys += editor_message_put_key(index, key);
            in.erase(0, at);
            at = 0;
            serve_send(keys);
            if (_serve.conn.fd < 0) return true;
        } else {
            fprintf(stderr, "synctool serve: the demo sent unknown command %02x; closed\n", command);
            return false;
        }
    }
    in.erase(0, at);
    return true;
}

// Takes new connections and the demo's bytes, waiting at most timeout seconds.
static void serve_poll(double timeout) {
    struct pollfd fds[SERVE_MAX_LISTENERS + 2];
    int n = 0;
    int conn_slot = -1, stdin_slot = -1;
    if (_serve.conn.fd >= 0) {
        conn_slot = n;
        fds[n++] = {_serve.conn.fd, POLLIN, 0};
    } else {
        // One demo at a time; others wait in the backlog.
        for (int i = 0; i < _serve.listener_count; i++) fds[n++] = {_serve.listeners[i], POLLIN, 0};
    }
    if (!_serve.options.script_path && !_serve.input.ended) {
        stdin_slot = n;
        fds[n++] = {STDIN_FILENO, POLLIN, 0};
    }
    int ms = timeout <= 0 ? 0 : (int)(timeout * 1000) + 1;
    if (poll(fds, (nfds_t)n, ms) <= 0) return;
    if (conn_slot < 0) {
        for (int i = 0; i < _serve.listener_count; i++)
            if (fds[i].revents & POLLIN) {
                int fd = accept4(_serve.listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    _serve.conn.fd = fd;
                    _serve.conn.greeted = false;
                    _serve.conn.have_row = false;
                    break;
                }
            }
    } else if (fds[conn_slot].revents) {
        char buffer[SERVE_READ_CHUNK];
        ssize_t got = recv(_serve.conn.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) return;
            serve_close_connection();
        } else {
            _serve.conn.in.append(buffer, (size_t)got);
            if (!serve_handle_input()) serve_close_connection();
        }
    }
    if (stdin_slot >= 0 && fds[stdin_slot].revents) {
        char buffer[4096];
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) return;
            _serve.input.ended = true;
        } else {
            _serve.input.pending.append(buffer, (size_t)got);
        }
    }
}

// The next command line, if one is ready; false when none is (yet).
static bool serve_next_line(std::string* line) {
    if (_serve.options.script_path) {
        if (_serve.input.next >= _serve.input.lines.size()) return false;
        *line = _serve.input.lines[_serve.input.next++];
        _serve.input.line_number++;
        return true;
    }
    size_t end = _serve.input.pending.find('\n');
    if (end == std::string::npos) {
        if (!_serve.input.ended || _serve.input.pending.empty()) return false;
        end = _serve.input.pending.size();
        _serve.input.pending += '\n';
    }
    *line = _serve.input.pending.substr(0, end);
    _serve.input.pending.erase(0, end + 1);
    _serve.input.line_number++;
    return true;
}

// True when every command line has been run.
static bool serve_commands_ended(void) {
    if (_serve.options.script_path) return _serve.input.next >= _serve.input.lines.size();
    return _serve.input.ended && _serve.input.pending.empty();
}

// True when what the current command waits for has come.
static bool serve_wait_done(void) {
    switch (_serve.wait.what) {
    case SERVE_WAIT_NONE: return true;
    case SERVE_WAIT_CONNECT: return _serve.conn.greeted && _serve.conn.count >= _serve.wait.count;
    case SERVE_WAIT_DISCONNECT: return _serve.conn.fd < 0;
    case SERVE_WAIT_REQUESTS: return _serve.conn.greeted && (long long)_serve.conn.requested.size() >= _serve.wait.count;
    case SERVE_WAIT_REQUEST: return _serve.conn.greeted && serve_track_index(_serve.wait.name) >= 0;
    case SERVE_WAIT_ROW: return _serve.conn.have_row && _serve.conn.last_row >= _serve.wait.count;
    case SERVE_WAIT_SLEEP: return false;
    }
    return true;
}

// Starts waiting for something, with the time-out from now.
static void serve_start_wait(ServeWait what, long long count, const std::string& text) {
    _serve.wait.what = what;
    _serve.wait.count = count;
    _serve.wait.text = text;
    _serve.wait.deadline = serve_now() + _serve.options.timeout_seconds;
}

// Parses a whole number argument of a command.
static long long serve_number(const std::string& word) {
    char* end;
    errno = 0;
    long long v = strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) serve_fail("'" + word + "' is not a whole number");
    return v;
}

// Blocks (serving the demo meanwhile) until a demo is connected, for commands that send.
static void serve_need_connection(const std::string& text) {
    double deadline = serve_now() + _serve.options.timeout_seconds;
    while (!_serve.conn.greeted) {
        double left = deadline - serve_now();
        if (left <= 0) serve_fail("timed out waiting for the demo to connect, for: " + text);
        serve_poll(left);
    }
}

// The track a command names, or the end of the run with a message.
static TextTrack* serve_named_track(const std::string& word) {
    std::string name;
    if (!track_text_unescape_name(word, &name)) serve_fail("malformed track name '" + word + "'");
    TextTrack* track = serve_find_track(name);
    if (!track) serve_fail("unknown track " + word + " (not in the tracks file and not requested by the demo)");
    return track;
}

// Runs one command line; returns false on quit.
static bool serve_command(const std::string& line) {
    std::vector<std::string> w = track_text_words(line);
    if (w.empty()) return true;
    const std::string& c = w[0];
    size_t args = w.size() - 1;
    auto need = [&](size_t count, const char* usage) {
        if (args != count) serve_fail(std::string("usage: ") + usage);
    };
    if (c == "quit") {
        need(0, "quit");
        return false;
    } else if (c == "seek") {
        need(1, "seek ROW");
        std::string m = editor_message_seek((int32_t)serve_number(w[1]));
        serve_need_connection(line);
        _serve.conn.have_row = false;
        serve_send(m);
    } else if (c == "pause" || c == "play") {
        need(0, "pause | play");
        serve_need_connection(line);
        serve_send(editor_message_play_state(c == "pause"));
    } else if (c == "save") {
        need(0, "save");
        serve_need_connection(line);
        serve_send(editor_message_write_files());
    } else if (c == "key") {
        need(4, "key TRACK ROW VALUE TYPE");
        TextTrack* track = serve_named_track(w[1]);
        TrackKey key;
        std::string why;
        if (!track_text_parse_key(w[2], w[3], w[4], &key, &why)) serve_fail(why);
        size_t i = 0;
        while (i < track->keys.size() && track->keys[i].row < key.row) i++;
        if (i < track->keys.size() && track->keys[i].row == key.row)
            track->keys[i] = key;
        else
            track->keys.insert(track->keys.begin() + (long)i, key);
        int index = serve_track_index(track->name);
        if (index >= 0) serve_send(editor_message_put_key(index, key));
    } else if (c == "remove") {
        need(2, "remove TRACK ROW");
        TextTrack* track = serve_named_track(w[1]);
        int32_t row = (int32_t)serve_number(w[2]);
        size_t i = 0;
        while (i < track->keys.size() && track->keys[i].row != row) i++;
        if (i == track->keys.size()) serve_fail("track " + w[1] + " has no key at row " + w[2]);
        track->keys.erase(track->keys.begin() + (long)i);
        int index = serve_track_index(track->name);
        if (index >= 0) serve_send(editor_message_remove_key(index, row));
    } else if (c == "raw") {
        if (args == 0) serve_fail("usage: raw HEX...");
        std::string m;
        for (size_t a = 1; a < w.size(); a++) {
            const std::string& hex = w[a];
            if (hex.size() % 2) serve_fail("'" + hex + "' is not whole hexadecimal bytes");
            for (size_t i = 0; i < hex.size(); i += 2) {
                char* end;
                std::string pair = hex.substr(i, 2);
                long v = strtol(pair.c_str(), &end, 16);
                if (*end || !isxdigit((unsigned char)pair[0])) serve_fail("'" + hex + "' is not whole hexadecimal bytes");
                m += (char)v;
            }
        }
        serve_need_connection(line);
        serve_send(m);
    } else if (c == "disconnect") {
        need(0, "disconnect");
        serve_close_connection();
    } else if (c == "echo") {
        serve_event(line.substr(line.find("echo")));
    } else if (c == "sleep") {
        need(1, "sleep SECONDS");
        char* end;
        double seconds = strtod(w[1].c_str(), &end);
        if (*end || !(seconds >= 0)) serve_fail("'" + w[1] + "' is not a number of seconds");
        serve_start_wait(SERVE_WAIT_SLEEP, 0, line);
        _serve.wait.deadline = serve_now() + seconds;
    } else if (c == "wait-connect") {
        if (args > 1) serve_fail("usage: wait-connect [COUNT]");
        serve_start_wait(SERVE_WAIT_CONNECT, args ? serve_number(w[1]) : 1, line);
    } else if (c == "wait-disconnect") {
        need(0, "wait-disconnect");
        serve_start_wait(SERVE_WAIT_DISCONNECT, 0, line);
    } else if (c == "wait-requests") {
        need(1, "wait-requests COUNT");
        serve_start_wait(SERVE_WAIT_REQUESTS, serve_number(w[1]), line);
    } else if (c == "wait-request") {
        need(1, "wait-request TRACK");
        serve_start_wait(SERVE_WAIT_REQUEST, 0, line);
        if (!track_text_unescape_name(w[1], &_serve.wait.name)) serve_fail("malformed track name '" + w[1] + "'");
    } else if (c == "wait-row") {
        need(1, "wait-row ROW");
        serve_start_wait(SERVE_WAIT_ROW, serve_number(w[1]), line);
    } else {
        serve_fail("unknown command '" + c + "'");
    }
    return true;
}

int serve_run(const std::vector<TextTrack>& tracks, const ServeOptions& options) {
    _serve.tracks = tracks;
    _serve.options = options;
    _serve.conn.fd = -1;
    _serve.wait.what = SERVE_WAIT_NONE;
    if (options.script_path) {
        std::string text;
        if (!read_whole_file(options.script_path, &text)) {
            fprintf(stderr, "%s: cannot read: %s\n", options.script_path, strerror(errno));
            return STATUS_FAILED;
        }
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            _serve.input.lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        _serve.input.label = options.script_path;
    } else {
        _serve.input.label = "<stdin>";
    }
    _serve.listener_count = net_listen(EDITOR_HOST, options.port, _serve.listeners, SERVE_MAX_LISTENERS);
    if (_serve.listener_count < 0) {
        fprintf(stderr, "synctool serve: cannot listen on %s port %u: %s\n", EDITOR_HOST, options.port, strerror(errno));
        return STATUS_FAILED;
    }
    serve_event("listening " + std::to_string(options.port));
    for (;;) {
        if (_serve.wait.what != SERVE_WAIT_NONE) {
            if (serve_wait_done()) {
                _serve.wait.what = SERVE_WAIT_NONE;
                continue;
            }
            double left = _serve.wait.deadline - serve_now();
            if (left <= 0) {
                if (_serve.wait.what == SERVE_WAIT_SLEEP) {
                    _serve.wait.what = SERVE_WAIT_NONE;
                    continue;
                }
                serve_fail("timed out: " + _serve.wait.text);
            }
            serve_poll(left);
            continue;
        }
        std::string line;
        if (serve_next_line(&line)) {
            if (!serve_command(line)) break;
            continue;
        }
        if (serve_commands_ended()) break;
        serve_poll(1.0);
    }
    serve_close_connection();
    for (int i = 0; i < _serve.listener_count; i++) net_close(_serve.listeners[i]);
    return 0;
}
