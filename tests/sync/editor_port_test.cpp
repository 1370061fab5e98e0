// The editor link over the real port: greeting, connection, fall-back to files,
// reconnection and the lost editor, against an editor played by the test.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "main/sync_step.h"
#include "sync/editor_protocol.h"
#include "sync/net.h"
#include "tests/support/process.h"
#include "tests/sync/sync_test_support.h"

// The editor's listening sockets on localhost:1338, retried while another run holds the port.
struct EditorListener {
    int sockets[4];
    int count = -1;
    EditorListener() {
        for (int attempt = 0; attempt < 100 && count < 0; attempt++) {
            count = net_listen(EDITOR_HOST, EDITOR_PORT, sockets, 4);
            if (count < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (count < 0) abort();
    }
    ~EditorListener() { close_all(); }
    void close_all() {
        for (int i = 0; i < count; i++) net_close(sockets[i]);
        count = 0;
    }
    // Waits up to ms for a connection; -1 when none came.
    int accept_within(int ms) const {
        struct pollfd fds[4];
        for (int i = 0; i < count; i++) fds[i] = {sockets[i], POLLIN, 0};
        if (poll(fds, (nfds_t)count, ms) <= 0) return -1;
        for (int i = 0; i < count; i++)
            if (fds[i].revents & POLLIN) return accept(sockets[i], nullptr, nullptr);
        return -1;
    }
};

static std::string recv_exactly(int fd, size_t n) {
    std::string out(n, '\0');
    out.resize(net_recv_all(fd, &out[0], n));
    return out;
}

static std::string request_bytes(const std::string& name) {
    return std::string(1, (char)CMD_TRACK_REQUEST) + be32((uint32_t)name.size()) + name;
}

// Plays the editor for one connection: takes the greeting, answers with reply, and returns the socket.
static int greet(const EditorListener& editor, std::string* greeting, const std::string& reply = EDITOR_GREETING_REPLY) {
    int fd = editor.accept_within(5000);
    if (fd < 0) return -1;
    *greeting = recv_exactly(fd, EDITOR_GREETING_SIZE);
    net_send_all(fd, reply.data(), reply.size());
    return fd;
}

TEST(EditorPort, GreetingBothWays) {
    EditorListener editor;
    std::string greeting;
    int peer = -1;
    std::thread t([&] { peer = greet(editor, &greeting); });
    EditorSocket s = open_editor_socket();
    t.join();
    EXPECT_EQ(greeting, "hello, synctracker!");
    EXPECT_NE(s, INVALID_SOCKET);
    net_close(s);
    net_close(peer);
}

TEST(EditorPort, AWrongOrMissingAnswerIsNoEditor) {
    for (std::string reply : {std::string("hello, demo?"), std::string("hello, dem"), std::string("HELLO, DEMO!")}) {
        EditorListener editor;
        std::string greeting;
        int peer = -1;
        std::thread t([&] {
            peer = greet(editor, &greeting, reply);
            shutdown(peer, SHUT_WR);
        });
        EXPECT_EQ(open_editor_socket(), INVALID_SOCKET) << reply;
        t.join();
        net_close(peer);
        // Only one attempt per address: nothing else is knocking.
        EXPECT_EQ(editor.accept_within(0), -1);
    }
    EditorListener editor;
    editor.close_all();
    EXPECT_EQ(open_editor_socket(), INVALID_SOCKET);
}

TEST(SyncStep, AProgramThatNeverFinishesTheGreetingIsNoEditor) {
    // Any service on the port can accept the connection and then say nothing,
    // or too little. The demo waits for the greeting a while, tries the next
    // address, and then starts in file mode with its two lines; the program on
    // the port holds every connection open until the demo has started, or
    // gives up first after PEER_PATIENCE, far beyond the demo's time-out.
    const auto PEER_PATIENCE = std::chrono::seconds(30);
    for (std::string reply : {std::string(), std::string("hello, ")}) {
        ProcessResult r = run_in_child([&] {
            EditorListener port;
            std::atomic<bool> started{false};
            int connections = 0;
            bool peer_gave_up = false;
            std::thread peer([&] {
                std::vector<int> held;
                auto give_up = std::chrono::steady_clock::now() + PEER_PATIENCE;
                while (!started && !peer_gave_up) {
                    peer_gave_up = std::chrono::steady_clock::now() > give_up;
                    int fd = port.accept_within(50);
                    if (fd < 0) continue;
                    connections++;
                    net_send_all(fd, reply.data(), reply.size());
                    held.push_back(fd);
                }
                port.close_all();
                for (int fd : held) net_close(fd);
            });
            auto begin = std::chrono::steady_clock::now();
            sync_device = start_sync();
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            started = true;
            peer.join();
            printf("client mode %d, peer gave up %d, connections %d, waited %d", (int)client_mode, (int)peer_gave_up,
                   connections, seconds >= EDITOR_GREETING_TIMEOUT_MS / 1000.0);
            device_destroy(sync_device);
        });
        EXPECT_EQ(r.status, 0) << reply;
        EXPECT_EQ(r.err, "Started in client mode, but could not connect to editor!\nSwitching to non-client mode.\n")
            << reply;
        // One connection per address of localhost: one or two.
        EXPECT_TRUE(r.out == "client mode 0, peer gave up 0, connections 1, waited 1" ||
                    r.out == "client mode 0, peer gave up 0, connections 2, waited 1")
            << "reply \"" << reply << "\": " << r.out;
    }
}

TEST(EditorPort, ConnectEmptiesEveryTrackAndRequestsThemInTableOrder) {
    SyncDevice* d = device_create();
    const char* names[] = {"blobs:rot.x", "global:switch", "trithing:scale.inner"};
    for (const char* name : names) {
        SyncTrack* t = add_test_track(d, name);
        TrackKey k = {3, 1.0f, KEY_TYPE_LINEAR};
        put_key(t, &k);
    }
    EditorListener editor;
    std::string greeting, requests;
    int peer = -1;
    std::thread t([&] {
        peer = greet(editor, &greeting);
        requests = recv_exactly(peer, 5 + 11 + 5 + 13 + 5 + 20);
    });
    EXPECT_EQ(device_connect(d), 0);
    t.join();
    EXPECT_EQ(requests, request_bytes(names[0]) + request_bytes(names[1]) + request_bytes(names[2]));
    for (size_t i = 0; i < d->num_tracks; i++) {
        EXPECT_EQ(d->track_table[i]->key_count, 0);
        EXPECT_EQ(d->track_table[i]->keys, nullptr);
    }
    device_destroy(d);
    net_close(peer);
}

TEST(SyncStep, WithoutAnEditorTwoLinesThenFilesForTheRestOfTheRun) {
    ProcessResult r = run_in_child([] {
        sync_device = start_sync();
        EditorListener editor;  // an editor that comes too late is never asked
        for (int i = 0; i < 3; i++) frame_sync_step();
        printf("%d %d", (int)client_mode, editor.accept_within(200));
        device_destroy(sync_device);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Started in client mode, but could not connect to editor!\nSwitching to non-client mode.\n");
    EXPECT_EQ(r.out, "0 -1");
}

TEST(SyncStep, AnEditorLostForGoodEndsTheRun) {
    ProcessResult r = run_in_child([] {
        int peer = -1;
        std::string greeting;
        {
            EditorListener editor;
            std::thread t([&] { peer = greet(editor, &greeting); });
            sync_device = start_sync();
            t.join();
        }
        net_close(peer);
        frame_sync_step();
        printf("still running");
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Editor died\n");
    EXPECT_EQ(r.out, "");
}

TEST(SyncStep, ALostEditorThatAnswersAgainIsReconnectedInTheSameFrame) {
    ProcessResult r = run_in_child([] {
        EditorListener editor;
        std::string greeting, first, second;
        int peer = -1;
        std::thread t([&] { peer = greet(editor, &greeting); });
        sync_device = start_sync();
        t.join();
        SyncTrack* a = device_get_track("blobs:rot.x");
        SyncTrack* b = device_get_track("global:switch");
        first = recv_exactly(peer, 5 + 11 + 5 + 13);
        std::string keys = put_key_bytes(0, 1, 1, 0) + put_key_bytes(1, 2, 2, 0);
        net_send_all(peer, keys.data(), keys.size());
        frame_sync_step();
        printf("keys %d %d;", a->key_count, b->key_count);
        // The editor drops the link and is ready again at once.
        net_close(peer);
        std::thread again([&] {
            peer = greet(editor, &greeting);
            second = recv_exactly(peer, 5 + 11 + 5 + 13);
        });
        frame_sync_step();
        again.join();
        printf("keys %d %d;", a->key_count, b->key_count);
        printf("%s", first == second && first == request_bytes("blobs:rot.x") + request_bytes("global:switch")
                         ? "requested again in order"
                         : "wrong requests");
        net_close(peer);
        device_destroy(sync_device);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "keys 1 1;keys 0 0;requested again in order");
    EXPECT_EQ(r.err, "");
}
