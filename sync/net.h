// A small layer over stream sockets for the editor link and its peers: POSIX
// sockets in net_posix.cpp, Winsock in net_windows.cpp, the same calls on both.
//
// Every call is blocking except net_poll_readable and the time-limited
// net_recv_all_within; sends never raise SIGPIPE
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
