// A small layer over stream sockets for the editor link and its peers: POSIX
// sockets in net_posix.cpp, Winsock in net_windows.cpp, the same calls on both.
//
// Every call is blocking except net_poll_readable, the time-limited
// net_recv_all_within and the non-blocking calls of a server that must not
// hold its window (the editor's); sends never raise SIGPIPE
// (a peer that went away shows as a failed send), and EINTR is retried.
// A socket is an int on both systems, -1 when there is none.
#pragma once

#include <cstddef>

#define NET_MAX_ADDRESSES 16
// Room for any address the resolver returns (a sockaddr_storage on both systems).
#define NET_ADDRESS_SIZE 128

// One resolved stream address: a sockaddr of length bytes.
struct NetAddress {
    int family;
    alignas(8) unsigned char address[NET_ADDRESS_SIZE];
    unsigned length;
};

// Resolves host for TCP on port, every address family, in the resolver's order.
// Returns the number of addresses stored (at most max), or -1 when resolution fails.
int net_resolve(const char* host, unsigned port, NetAddress* out, int max);
// A new stream socket of the family, or -1.
int net_open_stream(int family);
// Connects a stream socket; 0 on success.
int net_connect(int socket_fd, const NetAddress* address);
// Sends all length bytes; returns the number sent (less than length on failure).
size_t net_send_all(int socket_fd, const void* bytes, size_t length);
// Receives exactly length bytes unless the peer closes or fails first; returns the number received.
size_t net_recv_all(int socket_fd, void* bytes, size_t length);
// As net_recv_all, but gives up when the bytes have not all come within timeout_ms.
size_t net_recv_all_within(int socket_fd, void* bytes, size_t length, int timeout_ms);
// 1 when a receive would not block (data, or the peer closed), 0 when not, -1 on error. Never waits.
int net_poll_readable(int socket_fd);
// Closes a socket; -1 is ignored.
void net_close(int socket_fd);
// Listening sockets on every address of host at port (address reuse on); returns how many, or -1.
int net_listen(const char* host, unsigned port, int* sockets, int max);

// What a call that never waits returns when it would have to wait.
#define NET_WOULD_BLOCK (-2)

// Why a listening socket could not be opened.
enum NetListenError {
    NET_LISTEN_IN_USE,  // another program has the port
    NET_LISTEN_DENIED,  // the port is not this program's to take
    NET_LISTEN_FAILED,  // anything else, such as an address the machine lacks
};

// A non-blocking listening socket on one address. The address is taken again
// at once after a restart, as far as the system allows without letting a
// second server share the port. -1, with *error telling why, when it cannot.
int net_listen_nonblocking(const NetAddress* address, NetListenError* error);
// The port a socket is bound to; 0 when it cannot tell.
unsigned net_local_port(int socket_fd);
// A connection waiting on a listening socket, as a non-blocking socket; -1 when none waits.
int net_accept_nonblocking(int listener);
// Sends what the socket takes now: the number of bytes sent, NET_WOULD_BLOCK
// when it takes none, -1 when the peer is gone.
long long net_send_some(int socket_fd, const void* bytes, size_t length);
// Receives what has come: the number of bytes, 0 when the peer closed,
// NET_WOULD_BLOCK when nothing waits, -1 on error.
long long net_recv_some(int socket_fd, void* bytes, size_t length);
