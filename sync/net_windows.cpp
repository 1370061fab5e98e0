// Winsock stream sockets for the editor link: the calls of net_posix.cpp on Windows.
//
// A SOCKET is a kernel handle, and Windows keeps only the low 32 bits of a
// handle significant (so that 32- and 64-bit programs can share them), so it
// travels as an int like a POSIX descriptor, INVALID_SOCKET becoming -1.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <winsock2.h>
#include <ws2tcpip.h>

#include "sync/net.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

static_assert(sizeof(SOCKADDR_STORAGE) <= NET_ADDRESS_SIZE, "NetAddress holds any address");

// Starts Winsock once, before the first call that needs it; false when it cannot start.
static bool net_start(void) {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The Winsock handle behind an int socket.
static SOCKET net_handle(int socket_fd) {
    return socket_fd < 0 ? INVALID_SOCKET : (SOCKET)(unsigned)socket_fd;
}

// The int a Winsock handle travels as; -1 for INVALID_SOCKET.
static int net_int(SOCKET s) {
    return s == INVALID_SOCKET ? -1 : (int)(unsigned)s;
}

// The most bytes one send or recv call takes: they count in int.
static int net_chunk(size_t length) {
    return length > (size_t)INT_MAX ? INT_MAX : (int)length;
}

int net_resolve(const char* host, unsigned port, NetAddress* out, int max) {
    if (!net_start()) return -1;
    char service[16];
    snprintf(service, sizeof service, "%u", port);
    // Stream results only: without this every address would come back once per
    // socket type and be tried three times over.
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0) return -1;
    int count = 0;
    for (struct addrinfo* a = list; a && count < max; a = a->ai_next) {
        if (a->ai_addrlen > sizeof out[count].address) continue;
        out[count].family = a->ai_family;
        memcpy(&out[count].address, a->ai_addr, a->ai_addrlen);
        out[count].length = (unsigned)a->ai_addrlen;
        count++;
    }
    freeaddrinfo(list);
    return count;
}

int net_open_stream(int family) {
    if (!net_start()) return -1;
    // Not inherited by child processes, as SOCK_CLOEXEC does on POSIX.
    return net_int(WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

int net_connect(int socket_fd, const NetAddress* address) {
    return connect(net_handle(socket_fd), (const struct sockaddr*)address->address, (int)address->length) == 0 ? 0 : -1;
}

size_t net_send_all(int socket_fd, const void* bytes, size_t length) {
    const char* p = (const char*)bytes;
    size_t done = 0;
    while (done < length) {
        int n = send(net_handle(socket_fd), p + done, net_chunk(length - done), 0);
        if (n <= 0) break;
        done += (size_t)n;
    }
    return done;
}

size_t net_recv_all(int socket_fd, void* bytes, size_t length) {
    char* p = (char*)bytes;
    size_t done = 0;
    // TCP may hand a message over in pieces; only a closed or failed peer is short.
    while (done < length) {
        int n = recv(net_handle(socket_fd), p + done, net_chunk(length - done), MSG_WAITALL);
        if (n <= 0) break;
        done += (size_t)n;
    }
    return done;
}

// Waits up to timeout_ms for a socket to be readable: 1 when it is (data, or
// the peer closed), 0 when the time ran out, -1 on error.
static int net_wait_readable(int socket_fd, int timeout_ms) {
    WSAPOLLFD p;
    p.fd = net_handle(socket_fd);
    p.events = POLLRDNORM;
    p.revents = 0;
    int result = WSAPoll(&p, 1, timeout_ms);
    if (result == SOCKET_ERROR) return -1;
    return result > 0 ? 1 : 0;
}

size_t net_recv_all_within(int socket_fd, void* bytes, size_t length, int timeout_ms) {
    char* p = (char*)bytes;
    size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (done < length) {
        // Rounded up, so that the wait is never shorter than the time-out.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (net_wait_readable(socket_fd, (int)left.count()) <= 0) break;
        // Readable: this takes what has come and does not wait for the rest.
        int n = recv(net_handle(socket_fd), p + done, net_chunk(length - done), 0);
        if (n <= 0) break;
        done += (size_t)n;
    }
    return done;
}

int net_poll_readable(int socket_fd) {
    return net_wait_readable(socket_fd, 0);
}

void net_close(int socket_fd) {
    if (socket_fd >= 0) closesocket(net_handle(socket_fd));
}

int net_listen(const char* host, unsigned port, int* sockets, int max) {
    NetAddress addresses[NET_MAX_ADDRESSES];
    int count = net_resolve(host, port, addresses, NET_MAX_ADDRESSES);
    if (count < 0) return -1;
    int opened = 0;
    for (int i = 0; i < count && opened < max; i++) {
        int s = net_open_stream(addresses[i].family);
        if (s < 0) continue;
        // No SO_REUSEADDR: on Windows it lets a second program take the port
        // over, while a port in TIME_WAIT can be bound again without it.
        DWORD yes = 1;
        if (addresses[i].family == AF_INET6)
            setsockopt(net_handle(s), IPPROTO_IPV6, IPV6_V6ONLY, (const char*)&yes, sizeof yes);
        if (bind(net_handle(s), (const struct sockaddr*)addresses[i].address, (int)addresses[i].length) != 0 ||
            listen(net_handle(s), 4) != 0) {
            net_close(s);
            continue;
        }
        sockets[opened++] = s;
    }
    return opened > 0 ? opened : -1;
}

// Makes a socket non-blocking; false when it cannot.
static bool net_set_nonblocking(int socket_fd) {
    u_long yes = 1;
    return ioctlsocket(net_handle(socket_fd), FIONBIO, &yes) == 0;
}

int net_listen_nonblocking(const NetAddress* address, NetListenError* error) {
    *error = NET_LISTEN_FAILED;
    int s = net_open_stream(address->family);
    if (s < 0) return -1;
    // No SO_REUSEADDR, as in net_listen: a port in TIME_WAIT is taken again without it.
    DWORD yes = 1;
    if (address->family == AF_INET6)
        setsockopt(net_handle(s), IPPROTO_IPV6, IPV6_V6ONLY, (const char*)&yes, sizeof yes);
    if (bind(net_handle(s), (const struct sockaddr*)address->address, (int)address->length) != 0 ||
        listen(net_handle(s), 4) != 0 || !net_set_nonblocking(s)) {
        int code = WSAGetLastError();
        // A port another program holds for itself alone is refused as access denied.
        if (code == WSAEADDRINUSE) *error = NET_LISTEN_IN_USE;
        if (code == WSAEACCES) *error = NET_LISTEN_DENIED;
        net_close(s);
        return -1;
    }
    return s;
}

unsigned net_local_port(int socket_fd) {
    SOCKADDR_STORAGE a;
    int length = sizeof a;
    if (getsockname(net_handle(socket_fd), (struct sockaddr*)&a, &length) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(((struct sockaddr_in*)&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(((struct sockaddr_in6*)&a)->sin6_port);
    return 0;
}

int net_accept_nonblocking(int listener) {
    int s = net_int(accept(net_handle(listener), nullptr, nullptr));
    if (s < 0) return -1;
    // An accepted socket takes the listener's non-blocking mode, but not its
    // being kept from child processes.
    SetHandleInformation((HANDLE)net_handle(s), HANDLE_FLAG_INHERIT, 0);
    if (!net_set_nonblocking(s)) {
        net_close(s);
        return -1;
    }
    return s;
}

long long net_send_some(int socket_fd, const void* bytes, size_t length) {
    int n = send(net_handle(socket_fd), (const char*)bytes, net_chunk(length), 0);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? NET_WOULD_BLOCK : -1;
    return n;
}

long long net_recv_some(int socket_fd, void* bytes, size_t length) {
    int n = recv(net_handle(socket_fd), (char*)bytes, net_chunk(length), 0);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? NET_WOULD_BLOCK : -1;
    return n;
}
