// The editor's commands, byte for byte as the demo reads them.
#include <gtest/gtest.h>

#include <string>

#include "sync/editor_messages.h"

TEST(EditorMessages, AreTheProtocolsBytes) {
    EXPECT_EQ(editor_message_put_key(0, TrackKey{16, 1.0f, KEY_TYPE_LINEAR}),
              std::string("\0\0\0\0\0\0\0\0\x10\x3f\x80\0\0\x01", 14));
    // Track 258 is 0x0102, so a wrong byte order would show, which track 0 cannot reveal. Row -1
    // is four 0xFF bytes and -2.0f is 0xC0000000.
    EXPECT_EQ(editor_message_put_key(258, TrackKey{-1, -2.0f, KEY_TYPE_RAMP}),
              std::string("\0\0\0\x01\x02\xff\xff\xff\xff\xc0\0\0\0\x03", 14));
    EXPECT_EQ(editor_message_remove_key(3, 64), std::string("\x01\0\0\0\x03\0\0\0\x40", 9));
    EXPECT_EQ(editor_message_seek(105), std::string("\x03\0\0\0\x69", 5));
    // True becomes byte 1, which device_update passes to the pause hook as 1.
    EXPECT_EQ(editor_message_play_state(true), std::string("\x04\x01", 2));
    EXPECT_EQ(editor_message_play_state(false), std::string("\x04\0", 2));
    EXPECT_EQ(editor_message_write_files(), std::string("\x05", 1));
}
