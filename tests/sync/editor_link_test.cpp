// The editor protocol byte for byte, over a socket pair standing in for the editor.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>

#include "sync/device.h"
#include "sync/editor_protocol.h"
#include "tests/support/process.h"
#include "tests/sync/sync_test_support.h"

// device_get_track works on the global sync_device, so the test points it at the linked device for
// this one call and clears it before the LinkedDevice destructor destroys that device. The request
// is command 2, a big-endian length and the name without a terminator: "global:switch" has 13
// characters, hence 0x0D.
TEST(EditorLink, TrackRequestBytes) {
    LinkedDevice link;
    sync_device = link.device;
    SyncTrack* t = device_get_track("global:switch");
    sync_device = nullptr;
    EXPECT_EQ(t->key_count, 0);
    EXPECT_EQ(link.received(), std::string("\x02\x00\x00\x00\x0D", 5) + "global:switch");
}

TEST(EditorLink, PutKeyOfTheProtocolExampleSetsAndReplaces) {
    LinkedDevice link;
    add_track(link.device, "global:switch");
    add_track(link.device, "blobs:rot.x");
    // Read in order: command 0, track 0, row 0x10 = 16, the float bits 0x3F800000 = 1.0f, type 1.
    // The explicit length 14 is needed because the literal holds zero bytes.
    link.send(std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x10\x3F\x80\x00\x00\x01", 14));
    link.send(put_key_bytes(1, -3, 2.5f, 3));
    ASSERT_EQ(link.update(0), 0);
    SyncTrack* t = link.device->track_table[0];
    ASSERT_EQ(t->key_count, 1);
    EXPECT_EQ(t->keys[0].row, 16);
    EXPECT_EQ(t->keys[0].value, 1.0f);
    EXPECT_EQ(t->keys[0].type, KEY_TYPE_LINEAR);
    EXPECT_EQ(link.device->track_table[1]->keys[0].row, -3);

    // Row 16 already has a key, so the first message overwrites it and the count does not grow.
    // Row 4 is then inserted before it, which moves the replaced key from index 0 to index 1.
    link.send(put_key_bytes(0, 16, -7.0f, 2) + put_key_bytes(0, 4, 0.5f, 0));
    ASSERT_EQ(link.update(0), 0);
    EXPECT_EQ(track_rows(t), (std::vector<int32_t>{4, 16}));
    EXPECT_EQ(t->keys[1].value, -7.0f);
    EXPECT_EQ(t->keys[1].type, KEY_TYPE_SMOOTH);
}

TEST(EditorLink, RemoveKey) {
    LinkedDevice link;
    add_track(link.device, "a");
    // One update applies all three commands in the order sent, so the removal finds the key that
    // the first put has just made.
    link.send(put_key_bytes(0, 1, 1, 0) + put_key_bytes(0, 2, 2, 0) + remove_key_bytes(0, 1));
    ASSERT_EQ(link.update(0), 0);
    EXPECT_EQ(track_rows(link.device->track_table[0]), (std::vector<int32_t>{2}));
}

TEST(EditorLink, SeekAndPlayStateGoThroughTheHooks) {
    LinkedDevice link;
    link.send(std::string("\x03", 1) + be32(104) + std::string("\x03", 1) + be32((uint32_t)-2));
    // The play state byte reaches the hook as it is: 2 arrives as 2 and is not reduced to 1.
    link.send(std::string("\x04\x01\x04\x00\x04\x02", 6));
    ASSERT_EQ(link.update(0), 0);
    EXPECT_EQ(link.log.seeks, (std::vector<int32_t>{104, -2}));
    EXPECT_EQ(link.log.pauses, (std::vector<int>{1, 0, 2}));

    // Hooks left out are skipped; the command is still read whole.
    PlayerHooks none = {nullptr, nullptr, nullptr};
    link.send(std::string("\x03", 1) + be32(5) + std::string("\x04\x01", 2));
    EXPECT_EQ(device_update(link.device, 0, &none, nullptr), 0);
    // Without an is_running hook no row is reported. The empty result also covers the first
    // update, where the hook answered 0.
    EXPECT_EQ(link.received(), "");
}

TEST(EditorLink, RowIsReportedWhilePlayingAndOnlyWhenItChanges) {
    LinkedDevice link;
    link.log.running = 1;
    ASSERT_EQ(link.update(100), 0);
    EXPECT_EQ(link.received(), std::string("\x03\x00\x00\x00\x64", 5));
    ASSERT_EQ(link.update(100), 0);
    EXPECT_EQ(link.received(), "");
    ASSERT_EQ(link.update(101), 0);
    EXPECT_EQ(link.received(), std::string("\x03\x00\x00\x00\x65", 5));
    // Row 101 again while running, then 102 while paused: neither may send a byte, and the single
    // check after them covers both.
    ASSERT_EQ(link.update(101), 0);
    link.log.running = 0;
    ASSERT_EQ(link.update(102), 0);
    EXPECT_EQ(link.received(), "");
    // A seek does not count as a report: the next row played is sent even if it was sent before.
    link.send(std::string("\x03", 1) + be32(101));
    link.log.running = 1;
    // Silence is expected here: 101 is both the last row reported and the row just sought.
    ASSERT_EQ(link.update(101), 0);
    EXPECT_EQ(link.received(), "");
    // A negative row is reported like any other, in two's complement, so -1 goes out as four 0xFF
    // bytes.
    ASSERT_EQ(link.update(-1), 0);
    EXPECT_EQ(link.received(), std::string("\x03\xFF\xFF\xFF\xFF", 5));
}

TEST(EditorLink, WriteFilesSavesEveryTrackAndChangesNothing) {
    std::string dir = make_temp_dir("write-files");
    LinkedDevice link((dir + "/sync").c_str());
    add_track(link.device, "global:switch");
    add_track(link.device, "blobs:rot.x");
    link.send(put_key_bytes(0, 16, 1.0f, 1) + std::string("\x05", 1));
    ASSERT_EQ(link.update(0), 0);
    // The colon of the track name becomes "-3A" in the file name while the dot stays. The file is
    // a key count followed by 9 bytes per key (row, value, type), least significant byte first,
    // unlike the big-endian link. One key gives 4 + 9 = 13 bytes, and a track without keys is just
    // the zero count.
    EXPECT_EQ(read_file(dir + "/sync_global-3Aswitch.track"),
              std::string("\x01\x00\x00\x00\x10\x00\x00\x00\x00\x00\x80\x3F\x01", 13));
    EXPECT_EQ(read_file(dir + "/sync_blobs-3Arot.x.track"), std::string(4, '\0'));
    EXPECT_EQ(link.device->track_table[0]->key_count, 1);
    EXPECT_EQ(link.device->editor_socket != INVALID_SOCKET, true);
}

TEST(EditorLink, UnknownCommandIsReportedAndDropsTheLink) {
    // 0x02 is the command the device itself sends to request a track, so it is unknown when it
    // comes from the editor.
    for (unsigned char byte : {(unsigned char)0x02, (unsigned char)0x06, (unsigned char)0xAB}) {
        ProcessResult r = run_in_child([byte] {
            LinkedDevice link;
            link.send(std::string(1, (char)byte));
            int result = link.update(0);
            printf("%d %d", result, link.device->editor_socket == INVALID_SOCKET);
        });
        EXPECT_EQ(r.out, "-1 1");
        // The byte is printed as two lowercase hex digits, "06" or "ab". It has to stay unsigned:
        // a negative char would be widened to "ffffffab".
        char expected[32];
        snprintf(expected, sizeof expected, "unknown cmd: %02x\n", byte);
        EXPECT_EQ(r.err, expected);
    }
}

TEST(EditorLink, ABrokenOrClosedPeerDropsTheLinkSilently) {
    const std::string cut[] = {
        put_key_bytes(0, 1, 1, 0).substr(0, 9),  // the editor went away inside a message
        remove_key_bytes(0, 1).substr(0, 3),
        std::string("\x03\x00", 2),
        std::string("\x04", 1),
        "",  // or between messages
    };
    for (const std::string& bytes : cut) {
        LinkedDevice link;
        add_track(link.device, "a");
        link.send(bytes);
        // Bytes written before the close can still be read, so the device first gets the partial
        // message and then the end of the stream. Setting editor to -1 keeps the destructor from
        // closing the descriptor a second time.
        close(link.editor);
        link.editor = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(link.update(0), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(link.device->editor_socket, INVALID_SOCKET);
        EXPECT_EQ(link.update(0), -1);  // no connection: nothing to do
    }
}

TEST(EditorLink, APeerThatClosedNeverRaisesSigpipe) {
    ProcessResult r = run_in_child([] {
        // With the default action a write to a closed peer would kill the child, so its exit
        // status of 0 shows that no signal was raised. The child inherits its signal settings,
        // hence the explicit reset.
        signal(SIGPIPE, SIG_DFL);
        LinkedDevice link;
        SyncTrack* t = add_test_track(link.device, "global:switch");
        close(link.editor);
        link.editor = -1;
        int request = request_track(link.device, t);
        LinkedDevice reporting;
        close(reporting.editor);
        reporting.editor = -1;
        reporting.log.running = 1;
        // The poll sees the closed end first; a report to it must fail quietly too.
        printf("%d %d", request, link.device->editor_socket == INVALID_SOCKET);
        int update = reporting.update(5);
        printf(" %d", update);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "-1 1 -1");
}

// Five of the messages are refused with one line each: two puts to missing tracks, two with a bad
// key type and the removal from track 7. The removal at row 9 is silent, and it must be caught
// before remove_key, whose check would stop the program. Each refused message must still be read
// to its end, or the last put would be misread.
TEST(EditorLink, MessagesTheTableCannotHoldAreDroppedAndTheLinkKept) {
    LinkedDevice link;
    add_track(link.device, "a");
    testing::internal::CaptureStderr();
    link.send(put_key_bytes(1, 5, 1, 0));           // no track 1
    link.send(put_key_bytes(0xFFFFFFFF, 5, 1, 0));  // nor track 2^32 - 1
    link.send(put_key_bytes(0, 5, 1, 4));           // no key type 4
    link.send(put_key_bytes(0, 6, 1, 0xFF));
    link.send(remove_key_bytes(7, 5));              // no track 7
    link.send(remove_key_bytes(0, 9));              // no key at row 9: already as asked
    link.send(put_key_bytes(0, 8, 2, 1));           // and the stream is still in step
    EXPECT_EQ(link.update(0), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
    EXPECT_EQ(track_rows(link.device->track_table[0]), (std::vector<int32_t>{8}));
    EXPECT_NE(link.device->editor_socket, INVALID_SOCKET);
}

// The commands held in bytes take the same path as received ones: applied in
// order up to a command cut short, or up to one that breaks the link.
TEST(EditorLink, CommandsHeldInBytesAreAppliedAsReceivedOnes) {
    SyncDevice* d = device_create_at("editor_link_test_has_no_files");
    add_track(d, "a");
    HookLog log;
    std::string bytes = put_key_bytes(0, 16, 1.0f, 1) + std::string("\x03", 1) + be32(104) +
                        std::string("\x04\x01", 2) + remove_key_bytes(0, 16).substr(0, 6);
    // The result is the number of bytes used by whole commands, 14 + 5 + 2 = 21. The 6 bytes of
    // the 9-byte removal are not counted and not applied, so the key at row 16 stays.
    EXPECT_EQ(editor_apply_bytes(d, (const unsigned char*)bytes.data(), bytes.size(), &LOG_HOOKS, &log),
              (long)(EDITOR_PUT_KEY_SIZE + EDITOR_ROW_SIZE + EDITOR_PLAY_STATE_SIZE));
    EXPECT_EQ(track_rows(d->track_table[0]), (std::vector<int32_t>{16}));
    EXPECT_EQ(log.seeks, (std::vector<int32_t>{104}));
    EXPECT_EQ(log.pauses, (std::vector<int>{1}));

    std::string unknown = remove_key_bytes(0, 16) + std::string("\x02", 1) + put_key_bytes(0, 3, 1.0f, 0);
    testing::internal::CaptureStderr();
    // An unknown command gives -1 instead of a byte count, so the caller cannot tell from the
    // result how much was applied before it.
    EXPECT_EQ(editor_apply_bytes(d, (const unsigned char*)unknown.data(), unknown.size(), &LOG_HOOKS, &log), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown cmd: 02\n");
    EXPECT_EQ(d->track_table[0]->key_count, 0);  // the removal before it was applied, the key after it not
    device_destroy(d);
}
