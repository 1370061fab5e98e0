// The editor's side of the link: the parser over bytes in memory (every way
// the greeting and requests can be cut, and the faults that drop a demo), the
// messages' bytes, and the server on real loopback sockets: both addresses,
// one demo at a time, a taken port, and a dropped demo's message.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/link/link.h"
#include "sync/editor_messages.h"
#include "sync/editor_protocol.h"
#include "sync/net.h"

namespace {

const std::string GREETING = EDITOR_GREETING;

// Builds the bytes a demo sends to ask for a track: the command byte, the name's length as four
// big-endian bytes, then the name without a terminator. request("x") is therefore 1 + 4 + 1 = 6
// bytes.
std::string request(const std::string& name) {
    std::string m(1, (char)CMD_TRACK_REQUEST);
    uint32_t n = htonl((uint32_t)name.size());
    m.append((const char*)&n, 4);
    return m + name;
}

// The signed row travels as its 32-bit two's complement pattern in network order, so row(-3)
// carries ff ff ff fd after the command byte.
std::string row(int32_t r) {
    std::string m(1, (char)CMD_ROW);
    uint32_t n = htonl((uint32_t)r);
    return m.append((const char*)&n, 4);
}

// The events of a byte stream fed in pieces of the given size.
std::vector<LinkEvent> parse_in_pieces(const std::string& bytes, size_t piece, bool* ok, std::string* error) {
    // One parser serves the whole stream, since a message cut between two pieces can only be
    // completed from what the parser kept of the earlier one.
    LinkParser p;
    link_parser_init(&p);
    std::vector<LinkEvent> events;
    *ok = true;
    // Feeding stops at the first fault, and the events read before it are still returned. The
    // piece size must be above zero, or the loop would never advance.
    for (size_t at = 0; at < bytes.size() && *ok; at += piece)
        *ok = link_parse(&p, bytes.data() + at, std::min(piece, bytes.size() - at), &events, error);
    return events;
}

double now(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A client socket connected to the link's port on one address.
int connect_to(const char* address, unsigned port) {
    NetAddress a;
    if (net_resolve(address, port, &a, 1) != 1) return -1;
    int s = net_open_stream(a.family);
    if (s < 0 || net_connect(s, &a) != 0) {
        net_close(s);
        return -1;
    }
    return s;
}

// Polls the link until pred holds (or about five seconds pass); the events seen.
template <typename Pred>
std::vector<LinkEvent> poll_until(EditorLink* link, Pred pred) {
    // The predicate sees what this call has gathered so far, starting from an empty list, so
    // events from an earlier call cannot satisfy it. Running out of tries returns the list just
    // the same, which is why callers check again for what they waited for.
    std::vector<LinkEvent> events;
    for (int i = 0; i < 500 && !pred(events); i++) {
        link_poll(link, now(), &events);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return events;
}

bool has(const std::vector<LinkEvent>& events, LinkEventKind kind) {
    for (const LinkEvent& e : events)
        if (e.kind == kind) return true;
    return false;
}

// Reads exactly n bytes from a client socket (waiting up to five seconds).
std::string read_n(int s, size_t n) {
    // A timeout, a closed connection or an error ends the read early and gives a short string, so
    // the caller's comparison fails instead of hanging. The five seconds apply to each wait, not
    // to the whole read.
    std::string out;
    while (out.size() < n) {
        struct pollfd p = {s, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        char buffer[256];
        // Asking for no more than is still missing leaves the bytes of a following message in the
        // socket for the next read.
        ssize_t got = recv(s, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buffer, (size_t)got);
    }
    return out;
}

}  // namespace

TEST(LinkParser, ReadsGreetingRequestsAndRowsHoweverTheBytesAreCut) {
    std::string stream = GREETING + request("global:switch") + row(101) + request("blobs:rot.x") + row(-3);
    // Sizes run from single bytes, which split every multi-byte field, up to the whole stream
    // handed over in one call.
    for (size_t piece = 1; piece <= stream.size(); piece++) {
        bool ok;
        std::string error;
        std::vector<LinkEvent> e = parse_in_pieces(stream, piece, &ok, &error);
        ASSERT_TRUE(ok) << error;
        ASSERT_EQ(e.size(), 5u) << "pieces of " << piece;
        EXPECT_EQ(e[0].kind, LINK_EVENT_CONNECTED);
        EXPECT_EQ(e[1].kind, LINK_EVENT_TRACK_REQUEST);
        // The index counts track requests, not events: the second request gets 1 although a row
        // message stands between the two.
        EXPECT_EQ(e[1].index, 0);
        EXPECT_EQ(e[1].text, "global:switch");
        EXPECT_EQ(e[2].kind, LINK_EVENT_ROW);
        EXPECT_EQ(e[2].row, 101);
        EXPECT_EQ(e[3].index, 1);
        EXPECT_EQ(e[3].text, "blobs:rot.x");
        EXPECT_EQ(e[4].row, -3);
    }
}

TEST(LinkParser, RefusesWrongGreetingsUnknownCommandsAndAbsurdNames) {
    // The greeting counts as an event, so a fault straight after it expects 1, and one after a
    // further request expects 2. The strings with zero bytes pass their length of 5, as a plain C
    // string would end at the first zero. A bad length is refused from the header alone, before
    // any byte of the name has come.
    const struct {
        std::string bytes;
        const char* error;
        size_t events;  // read before the fault
    } cases[] = {
        {"hello, synctracker?", "wrong greeting", 0},
        {"GET / HTTP/1.1\r\n", "wrong greeting", 0},
        {GREETING + request("a") + std::string(1, '\x07'), "unknown command byte 07", 2},
        {GREETING + std::string(1, (char)CMD_PUT_KEY), "unknown command byte 00", 1},
        {GREETING + std::string(1, (char)CMD_WRITE_FILES), "unknown command byte 05", 1},
        {GREETING + std::string("\x02\xff\xff\xff\xff", 5), "a track name of 4294967295 bytes", 1},
        {GREETING + std::string("\x02\0\0\0\0", 5), "a track name of 0 bytes", 1},
        {GREETING + request(std::string(LINK_NAME_MAX + 1, 'n')), "a track name of 4097 bytes", 1},
    };
    for (const auto& c : cases) {
        bool ok;
        std::string error;
        std::vector<LinkEvent> e = parse_in_pieces(c.bytes, c.bytes.size(), &ok, &error);
        EXPECT_FALSE(ok) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(e.size(), c.events) << c.error;
    }
    // The longest name allowed is read whole.
    bool ok;
    std::string error;
    // Pieces of 100 bytes make the longest name arrive over many calls, so its limit is checked
    // together with its reassembly.
    std::vector<LinkEvent> e = parse_in_pieces(GREETING + request(std::string(LINK_NAME_MAX, 'n')), 100, &ok, &error);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(e.back().text.size(), (size_t)LINK_NAME_MAX);
}

TEST(LinkServer, GreetsADemoOnEitherAddressAndTheNewestReplacesTheOld) {
    EditorLink link;
    // Port 0 lets the system pick a free port, and link.port then tells the clients where to
    // connect.
    link_start(&link, 0, now());
    ASSERT_EQ(link.state, LINK_LISTENING) << link.message;
    ASSERT_EQ(link.listener_count, 2) << "both loopback addresses";
    EXPECT_EQ(link.message, "listening on port " + std::to_string(link.port));

    int first = connect_to("127.0.0.1", link.port);
    ASSERT_GE(first, 0);
    ASSERT_EQ(send(first, GREETING.data(), GREETING.size(), 0), (ssize_t)GREETING.size());
    std::vector<LinkEvent> e = poll_until(&link, [](auto& ev) { return has(ev, LINK_EVENT_CONNECTED); });
    ASSERT_TRUE(has(e, LINK_EVENT_CONNECTED));
    // The reply has to be read in full here, or the seek message checked below would begin with
    // leftover greeting bytes.
    EXPECT_EQ(read_n(first, EDITOR_GREETING_REPLY_SIZE), EDITOR_GREETING_REPLY);
    EXPECT_EQ(link.state, LINK_CONNECTED);
    link_send(&link, editor_message_seek(7));
    EXPECT_EQ(read_n(first, 5), editor_message_seek(7));

    // A restarted demo connects on ::1 while the old connection still stands.
    int second = connect_to("::1", link.port);
    ASSERT_GE(second, 0);
    std::string hello_and_request = GREETING + request("x");
    ASSERT_EQ(send(second, hello_and_request.data(), hello_and_request.size(), 0), (ssize_t)hello_and_request.size());
    // The request is the last thing the new demo sends, so once it shows up the events for the old
    // demo's end and the new connection must already be in the list.
    e = poll_until(&link, [](auto& ev) { return has(ev, LINK_EVENT_TRACK_REQUEST); });
    ASSERT_TRUE(has(e, LINK_EVENT_GONE)) << "the old demo is let go";
    ASSERT_TRUE(has(e, LINK_EVENT_CONNECTED));
    EXPECT_EQ(e.back().index, 0) << "requests count from 0 on the new connection";
    EXPECT_EQ(read_n(second, EDITOR_GREETING_REPLY_SIZE), EDITOR_GREETING_REPLY);
    char byte;
    // A result of 0 means the other end closed in order. The reply and the seek message were read
    // earlier, so no data stands before that end.
    EXPECT_EQ(recv(first, &byte, 1, 0), 0) << "the old connection is closed";

    // The demo goes: the link says so and listens on.
    close(second);
    // The list starts afresh, so the event found here belongs to the second demo and not to the
    // first one's replacement.
    e = poll_until(&link, [](auto& ev) { return has(ev, LINK_EVENT_GONE); });
    ASSERT_TRUE(has(e, LINK_EVENT_GONE));
    EXPECT_EQ(link.state, LINK_LISTENING);
    EXPECT_EQ(link.message, "demo gone");
    close(first);
    link_stop(&link);
}

TEST(LinkServer, DropsADemoThatBreaksTheProtocolWithAMessage) {
    EditorLink link;
    link_start(&link, 0, now());
    ASSERT_EQ(link.state, LINK_LISTENING);
    int s = connect_to("127.0.0.1", link.port);
    // A valid greeting comes first so that the demo counts as connected, and dropping it then
    // gives the event waited for below.
    std::string bytes = GREETING + std::string(1, '\x09');
    ASSERT_EQ(send(s, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size());
    std::vector<LinkEvent> e = poll_until(&link, [](auto& ev) { return has(ev, LINK_EVENT_GONE); });
    ASSERT_TRUE(has(e, LINK_EVENT_GONE));
    EXPECT_EQ(link.message, "dropped the demo: unknown command byte 09");
    EXPECT_EQ(link.state, LINK_LISTENING);
    // A wrong greeting never makes a connection at all.
    int t = connect_to("::1", link.port);
    ASSERT_EQ(send(t, "hello, editor!!!!!!", 19, 0), 19);
    // A refused greeting yields no event to wait for, so the predicate ignores the list and
    // watches the link's message change.
    poll_until(&link, [&](auto&) { return link.message != "dropped the demo: unknown command byte 09"; });
    EXPECT_EQ(link.message, "dropped the demo: wrong greeting");
    close(s);
    close(t);
    link_stop(&link);
}

TEST(LinkServer, ATakenPortIsToldAndTriedAgainUntilItIsFree) {
    EditorLink owner;
    link_start(&owner, 0, now());
    ASSERT_EQ(owner.state, LINK_LISTENING);
    EditorLink link;
    // Time is passed in by hand from this fixed start, so the retry can be tested without
    // sleeping.
    double t = now();
    link_start(&link, owner.port, t);
    EXPECT_EQ(link.state, LINK_NOT_LISTENING);
    EXPECT_EQ(link.message, "port " + std::to_string(owner.port) + " is in use: trying again every 3 s");
    std::vector<LinkEvent> events;
    link_poll(&link, t + 1, &events);
    EXPECT_EQ(link.state, LINK_NOT_LISTENING);
    link_stop(&owner);
    // The port is free by now and the time is unchanged, so staying off shows that the wait, not
    // the port, holds the link back.
    link_poll(&link, t + 1, &events);
    EXPECT_EQ(link.state, LINK_NOT_LISTENING) << "not before the retry is due";
    // The retry is due at exactly the full interval, not only after it.
    link_poll(&link, t + LINK_RETRY_SECONDS, &events);
    EXPECT_EQ(link.state, LINK_LISTENING) << link.message;
    // Failing to listen and then succeeding show in the state and message only, not as events.
    EXPECT_TRUE(events.empty());
    link_stop(&link);
}
