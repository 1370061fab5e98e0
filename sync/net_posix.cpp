// POSIX stream sockets for the editor link.
#include "sync/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

static_assert(sizeof(struct sockaddr_storage) <= NET_ADDRESS_SIZE, "NetAddress holds any address");

int net_resolve(const char* host, unsigned port, NetAddress* out, int max) {
    char service[16];
    snprintf(service, sizeof service, "%u", port);
    // Stream results only: without this every address would come back once per
    // socket type and be tried three times over.
    struct addrinfo hints;
    // getaddrinfo requires the hint fields not set here to be zero or null.
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0) return -1;
    int count = 0;
    for (struct addrinfo* a = list; a && count < max; a = a->ai_next) {
        // An address too long for the slot is passed over; count stays put, so the next one takes
        // that slot.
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
    // Close-on-exec keeps a program started from this one from inheriting the socket and holding
    // the connection open after it is closed here.
    return socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int net_connect(int socket_fd, const NetAddress* address) {
    int result;
    do {
        result = connect(socket_fd, (const struct sockaddr*)address->address, (socklen_t)address->length);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : -1;
}

size_t net_send_all(int socket_fd, const void* bytes, size_t length) {
    const char* p = (const char*)bytes;
    size_t done = 0;
    // A send may take only part of the bytes: if 60 of 100 go, the next call starts at offset 60
    // with 40 left. Callers detect failure by comparing the returned count with length.
    while (done < length) {
        ssize_t n = send(socket_fd, p + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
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
        // MSG_WAITALL asks for the whole remainder in one call, but a signal can still cut it
        // short, hence the loop.
        ssize_t n = recv(socket_fd, p + done, length - done, MSG_WAITALL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    return done;
}

size_t net_recv_all_within(int socket_fd, void* bytes, size_t length, int timeout_ms) {
    char* p = (char*)bytes;
    size_t done = 0;
    // One deadline covers the whole message, so a peer sending a byte at a time cannot stretch the
    // wait. With 3000 ms allowed and a first piece after 1200, the next poll waits at most 1800.
    // The steady clock is unaffected by changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (done < length) {
        // Rounded up, so that the wait is never shorter than the time-out.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        struct pollfd p_fd;
        p_fd.fd = socket_fd;
        p_fd.events = POLLIN;
        p_fd.revents = 0;
        int ready = poll(&p_fd, 1, (int)left.count());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        // Readiness from poll is no promise that recv has data; a blocking call here could outlast
        // the deadline. When nothing is there, the loop returns to poll with the time left.
        ssize_t n = recv(socket_fd, p + done, length - done, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    return done;
}

int net_poll_readable(int socket_fd) {
    struct pollfd p;
    p.fd = socket_fd;
    p.events = POLLIN;
    p.revents = 0;
    int result = poll(&p, 1, 0);
    if (result < 0) return -1;
    // poll also reports a hang-up or socket error, though only POLLIN was asked for. Those count
    // as readable too, so the caller's next receive finds the loss.
    return result > 0 ? 1 : 0;
}

void net_close(int socket_fd) {
    if (socket_fd >= 0) close(socket_fd);
}

// Addresses that cannot be opened, bound or listened on are skipped, so one working address is
// enough for success. The caller owns the sockets stored and must close them.
int net_listen(const char* host, unsigned port, int* sockets, int max) {
    NetAddress addresses[NET_MAX_ADDRESSES];
    int count = net_resolve(host, port, addresses, NET_MAX_ADDRESSES);
    if (count < 0) return -1;
    int opened = 0;
    for (int i = 0; i < count && opened < max; i++) {
        int s = net_open_stream(addresses[i].family);
        if (s < 0) continue;
        int yes = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // Without this, an IPv6 wildcard socket could claim the IPv4 side of the port as well, and
        // binding the IPv4 address separately would fail.
        if (addresses[i].family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        if (bind(s, (const struct sockaddr*)addresses[i].address, (socklen_t)addresses[i].length) != 0 || listen(s, 4) != 0) {
            close(s);
            continue;
        }
        sockets[opened++] = s;
    }
    return opened > 0 ? opened : -1;
}

int net_listen_nonblocking(const NetAddress* address, NetListenError* error) {
    int s = net_open_stream(address->family);
    if (s < 0) {
        *error = NET_LISTEN_FAILED;
        return -1;
    }
    int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (address->family == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    // Whichever of bind and listen fails leaves its reason in errno, which has to be read before
    // close can overwrite it.
    if (bind(s, (const struct sockaddr*)address->address, (socklen_t)address->length) != 0 || listen(s, 4) != 0) {
        *error = errno == EADDRINUSE ? NET_LISTEN_IN_USE : errno == EACCES ? NET_LISTEN_DENIED : NET_LISTEN_FAILED;
        close(s);
        return -1;
    }
    // The current flags are read first so that adding O_NONBLOCK keeps the others.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
}

unsigned net_local_port(int socket_fd) {
    // sockaddr_storage has room for either family; ss_family then tells which layout holds the
    // port, kept in network order.
    struct sockaddr_storage a;
    socklen_t length = sizeof a;
    if (getsockname(socket_fd, (struct sockaddr*)&a, &length) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(((struct sockaddr_in*)&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(((struct sockaddr_in6*)&a)->sin6_port);
    return 0;
}

int net_accept_nonblocking(int listener) {
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both
        // flags are requested here.
        int s = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (s < 0 && errno == EINTR) continue;
        return s;
    }
}

long long net_send_some(int socket_fd, const void* bytes, size_t length) {
    for (;;) {
        // May take fewer bytes than offered; the caller keeps the rest and sends it later.
        ssize_t n = send(socket_fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return NET_WOULD_BLOCK;
        return n < 0 ? -1 : (long long)n;
    }
}

long long net_recv_some(int socket_fd, void* bytes, size_t length) {
    for (;;) {
        // Ask for at least one byte: a zero-length receive can also return 0, which callers read
        // as a closed peer.
        ssize_t n = recv(socket_fd, bytes, length, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return NET_WOULD_BLOCK;
        return n < 0 ? -1 : (long long)n;
    }
}
