// The sync device: track file names, the file format, reading and saving,
// and the track table.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sync/device.h"
#include "tests/support/process.h"
#include "tests/sync/sync_test_support.h"

// The hyphen introduces an escape, so it is escaped itself: "x-y" becomes "x-2Dy" and cannot be
// confused with an encoded name. The byte 0xE9 checks that a byte above 0x7F gives exactly two hex
// digits, even where char is signed.
TEST(TrackFileName, EncodesEveryByteOutsideTheSafeSet) {
    struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"global:switch", "sync_global-3Aswitch.track"},
        {"blobs:rot.x", "sync_blobs-3Arot.x.track"},
        {"trithing:scale.inner", "sync_trithing-3Ascale.inner.track"},
        {"a b", "sync_a-20b.track"},
        {"x-y", "sync_x-2Dy.track"},
        {"\xE9_/", "sync_-E9_-2F.track"},
    };
    for (auto c : cases) EXPECT_STREQ(track_file_path("sync", c.name), c.file) << c.name;
}

TEST(TrackFileName, LongNamesAreCutAtTheBufferSize) {
    // 254 plain characters fit the 259-character path; the suffix does not.
    std::string name(254, 'a');
    // "sync_" takes 5 bytes and the name 254, which makes 259 and leaves no room for even the dot
    // of ".track".
    std::string path = track_file_path("sync", name.c_str());
    EXPECT_EQ(path.size(), 259u);
    EXPECT_EQ(path, "sync_" + name);
    // An escape that no longer fits ends the encoding, and nothing after it is written.
    std::string escaped = std::string(257, 'b') + ":c";
    // After 257 bytes only two are left and "-3A" needs three. The encoding stops there, so the
    // "c" is dropped too although one byte would still fit.
    EXPECT_EQ(std::string(encode_track_name(escaped.c_str())), std::string(257, 'b'));
    EXPECT_EQ(strlen(encode_track_name(std::string(400, 'z').c_str())), 259u);
}

// A device over a temporary directory: its files are DIR/sync_NAME.track.
struct FileDevice {
    // Must stay declared before device: members are initialised in declaration order, and the
    // device's base name is built from dir.
    std::string dir;
    SyncDevice* device;
    explicit FileDevice(const char* name) : dir(make_temp_dir(name)), device(device_create_at((dir + "/sync").c_str())) {}
    ~FileDevice() { device_destroy(device); }
    SyncTrack* track(const char* name) { return add_test_track(device, name); }
    std::string path(const char* name) { return track_file_path(device->base_name, name); }
};

// The working directory.
static std::string getcwd_string(void) {
    // A path that does not fit the buffer makes getcwd fail, which gives an empty string.
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Builds the bytes by shifting, so the expected file is little-endian whatever the host's byte
// order: 4 becomes 04 00 00 00.
static std::string le32(uint32_t v) {
    return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// A key takes nine bytes in the file: four for the row, four for the float's bit pattern and one
// for the type. Writing them one by one keeps any padding of TrackKey out of the expected bytes.
static std::string file_key(int32_t row, float value, uint8_t type) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return le32((uint32_t)row) + le32(bits) + std::string(1, (char)type);
}

TEST(TrackFile, SaveWritesTheExactLayoutAndLoadReadsItBack) {
    FileDevice f("trackfile-roundtrip");
    SyncTrack* t = f.track("blobs:rot.x");
    // Covers the four key types along with a negative row, a negative value and a value too large
    // for a 32-bit integer.
    TrackKey keys[] = {{-4, -1.5f, KEY_TYPE_STEP}, {0, 0.25f, KEY_TYPE_LINEAR}, {16, 1.0f, KEY_TYPE_SMOOTH},
                       {1000000, 3e9f, KEY_TYPE_RAMP}};
    for (const TrackKey& k : keys) ASSERT_EQ(put_key(t, &k), 0);
    ASSERT_EQ(save_track_file(t, f.path("blobs:rot.x").c_str()), 0);
    // The types appear as plain 0 to 3 rather than by constant, so renumbering the constants fails
    // here instead of silently changing the format. The whole file is 4 + 4 * 9 = 40 bytes.
    EXPECT_EQ(read_file(f.dir + "/sync_blobs-3Arot.x.track"),
              le32(4) + file_key(-4, -1.5f, 0) + file_key(0, 0.25f, 1) + file_key(16, 1.0f, 2) +
                  file_key(1000000, 3e9f, 3));
    // The track's file must be the only one left, so a temporary file remaining after the save
    // would fail here.
    EXPECT_EQ(list_dir(f.dir), std::vector<std::string>{"sync_blobs-3Arot.x.track"});

    // A second device on the same base name starts with an empty track, so the keys compared below
    // can only come from the file.
    SyncDevice* reader = device_create_at(f.device->base_name);
    SyncTrack* back = add_test_track(reader, "blobs:rot.x");
    ASSERT_EQ(load_track_file(reader, back), 0);
    ASSERT_EQ(back->key_count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(back->keys[i].row, keys[i].row);
        EXPECT_EQ(back->keys[i].value, keys[i].value);
        EXPECT_EQ(back->keys[i].type, keys[i].type);
    }
    device_destroy(reader);
}

TEST(TrackFile, EmptyFilesAndMissingFilesGiveEmptyTracks) {
    FileDevice f("trackfile-empty");
    ASSERT_TRUE(write_file(f.path("zero"), le32(0)));
    // A file of no bytes at all loads as an empty track, just like one with a count of 0; only the
    // missing file returns -1.
    ASSERT_TRUE(write_file(f.path("nothing"), ""));
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_track_file(f.device, f.track("zero")), 0);
    EXPECT_EQ(load_track_file(f.device, f.track("nothing")), 0);
    EXPECT_EQ(load_track_file(f.device, f.track("missing")), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // a missing file is normal
    // The missing track is checked too: it stays in the table with no keys.
    for (size_t i = 0; i < f.device->num_tracks; i++) EXPECT_EQ(f.device->track_table[i]->key_count, 0);
}

TEST(TrackFile, FilesBreakingTheKeyRulesAreRefusedWithOneLine) {
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"count field cut short", std::string("\x01\x00", 2)},
        {"negative count", le32((uint32_t)-1) + file_key(0, 1, 0)},
        {"count above the keys present", le32(3) + file_key(0, 1, 0) + file_key(1, 1, 0)},
        {"last key cut short", le32(2) + file_key(0, 1, 0) + file_key(1, 1, 0).substr(0, 8)},
        {"huge count, few bytes", le32(0x7FFFFFFF) + file_key(0, 1, 0)},
        {"type 4", le32(2) + file_key(0, 1, 0) + file_key(1, 1, 4)},
        {"type byte 0xFF", le32(1) + file_key(0, 1, 0xFF)},
        {"rows out of order", le32(2) + file_key(5, 1, 0) + file_key(1, 1, 0)},
        {"two keys on one row", le32(2) + file_key(5, 1, 0) + file_key(5, 2, 0)},
    };
    // make_temp_dir clears the directory of the same name, so no case sees the file or the device
    // of the one before.
    for (auto c : cases) {
        FileDevice f("trackfile-refused");
        ASSERT_TRUE(write_file(f.path("global:switch"), c.bytes));
        SyncTrack* t = f.track("global:switch");
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_track_file(f.device, t), -1) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(t->key_count, 0) << c.what;
        // Several cases start with a valid key, so this also shows that a refused file leaves no
        // partly read keys behind.
        EXPECT_EQ(t->keys, nullptr) << c.what;
        // Position 0 means the message starts with the file's path.
        EXPECT_EQ(err.find(f.path("global:switch")), 0u) << c.what << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    }
}

// A reload of a track's file keeps the track record the scenes point at and
// replaces its keys only with keys the file holds whole: a file cut short, one
// breaking the key rules or one that is gone leaves the old keys, with one line.
TEST(TrackFile, AReloadReplacesTheKeysOnlyWithAFileThatIsAccepted) {
    FileDevice f("trackfile-reload");
    const std::string path = f.path("blobs:radius");
    ASSERT_TRUE(write_file(path, le32(1) + file_key(0, 2.0f, KEY_TYPE_LINEAR)));
    SyncTrack* t = f.track("blobs:radius");
    ASSERT_EQ(load_track_file(f.device, t), 0);

    // The cases run in order on one track, each starting from the keys the last one left. Row 4
    // lies halfway between 1.0 at row 0 and 5.0 at row 8, so the first case gives 3.0. The three
    // refused files must keep that 3.0, the file without keys then gives 0.0, and the last step
    // key gives 5.0.
    struct {
        const char* what;
        std::string bytes;  // the file's new contents; "-" removes it
        int result;
        float value_at_4;  // for a refused file: the value before it
    } cases[] = {
        {"two new keys", le32(2) + file_key(0, 1.0f, KEY_TYPE_LINEAR) + file_key(8, 5.0f, KEY_TYPE_LINEAR), 0, 3.0f},
        {"cut short after its count", le32(2) + file_key(0, 9.0f, KEY_TYPE_STEP).substr(0, 5), -1, 0},
        {"rows out of order", le32(2) + file_key(5, 9.0f, 0) + file_key(1, 9.0f, 0), -1, 0},
        {"gone", "-", -1, 0},
        {"no keys", le32(0), 0, 0.0f},
        {"one key again", le32(1) + file_key(0, 5.0f, KEY_TYPE_STEP), 0, 5.0f},
    };
    float value = 2.0f;  // what the track gives at row 4 before each case
    for (auto c : cases) {
        if (c.bytes == "-") ASSERT_EQ(unlink(path.c_str()), 0);
        else ASSERT_TRUE(write_file(path, c.bytes));
        // A refused file has no value of its own in the table; it is held to what the track gave
        // just before.
        if (c.result != 0) c.value_at_4 = value;
        testing::internal::CaptureStderr();
        EXPECT_EQ(reload_track_file(f.device, t), c.result) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        // The same record must still be in the table, since a replaced one would leave other
        // holders of the pointer with stale keys.
        EXPECT_EQ(f.device->track_table[0], t) << c.what;
        EXPECT_FLOAT_EQ((float)track_value_at(t, 4.0), c.value_at_4) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(err, "") << c.what;
        } else {
            // A missing file is reported here, unlike on a first load, where it passes without a
            // message.
            EXPECT_EQ(err.find(path + ": track file "), 0u) << c.what << ": " << err;
            EXPECT_NE(err.find("previous keys kept"), std::string::npos) << c.what << ": " << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        }
        value = (float)track_value_at(t, 4.0);
    }
}

// A stream over a string in memory, for the reader's file hooks.
struct MemoryStream {
    std::string bytes;
    size_t at = 0;
    std::string opened_path;
    bool closed = false;
};
// The open hook receives only a path and a mode, so the stream it hands out has to be a global.
static MemoryStream memory_stream;

static void* memory_open(const char* path, const char* mode) {
    memory_stream.opened_path = path;
    // Any mode but "rb" fails to open, which makes the load fail and so checks the mode as well.
    return strcmp(mode, "rb") == 0 ? &memory_stream : nullptr;
}
static size_t memory_read(void* destination, size_t size, size_t count, void* stream) {
    MemoryStream* m = (MemoryStream*)stream;
    // Like fread, counts whole items only: with 6 bytes left and items of 4, one item is read and
    // 2 bytes stay. The size must not be 0.
    size_t items = std::min(count, (m->bytes.size() - m->at) / size);
    memcpy(destination, m->bytes.data() + m->at, items * size);
    m->at += items * size;
    return items;
}
static int memory_close(void* stream) {
    ((MemoryStream*)stream)->closed = true;
    return 0;
}

TEST(TrackFile, TheReaderGoesOnlyThroughItsHooks) {
    SyncDevice* d = device_create();
    d->file_hooks = {memory_open, memory_read, memory_close};
    memory_stream = MemoryStream();
    // These bytes exist only in memory, so the right keys can only arrive through the hooks.
    memory_stream.bytes = le32(2) + file_key(3, 0.5f, 1) + file_key(8, 2.0f, 3);
    SyncTrack* t = add_test_track(d, "trithing:scale.outer");
    ASSERT_EQ(load_track_file(d, t), 0);
    EXPECT_EQ(memory_stream.opened_path, "sync_trithing-3Ascale.outer.track");
    EXPECT_TRUE(memory_stream.closed);
    ASSERT_EQ(t->key_count, 2);
    EXPECT_EQ(t->keys[1].row, 8);
    EXPECT_EQ(t->keys[1].value, 2.0f);
    EXPECT_EQ(t->keys[1].type, KEY_TYPE_RAMP);
    device_destroy(d);
}

TEST(TrackFile, AFailedSaveLeavesTheOldFileWhole) {
    FileDevice f("trackfile-failed-save");
    SyncTrack* t = f.track("blobs:radius");
    // Enough keys to pass the size limit set below: 4 + 2000 * 9 = 18004 bytes.
    for (int32_t row = 0; row < 2000; row++) {
        TrackKey k = {row, (float)row, KEY_TYPE_LINEAR};
        ASSERT_EQ(put_key(t, &k), 0);
    }
    std::string path = f.path("blobs:radius");
    std::string old = le32(1) + file_key(7, 7.0f, 0);
    ASSERT_TRUE(write_file(path, old));
    // The disk fills up after 1000 bytes of the 18004 the track needs.
    ProcessResult r = run_in_child([&] {
        // Going past the file size limit raises SIGXFSZ, which would end the child; ignored, the
        // write fails with an error that the save can report. The limit and the signal setting
        // stay in the child and do not touch later tests.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The result goes back as text, because a failed expectation in the child would not reach
        // the parent's test. The size limit covers files, not the pipe this is printed to.
        printf("%d", save_track_file(t, path.c_str()));
    });
    EXPECT_EQ(r.out, "-1");
    EXPECT_EQ(r.err.find(path + ": track file not written"), 0u) << r.err;
    EXPECT_EQ(read_file(path), old);
    // A leftover temporary file from the failed save would show up in this list.
    EXPECT_EQ(list_dir(f.dir), std::vector<std::string>{"sync_blobs-3Aradius.track"});

    // A file that cannot be created at all is named too.
    std::string nowhere = f.dir + "/no-such-folder/sync_x.track";
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_track_file(t, nowhere.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), nowhere + ": track file not written: No such file or directory\n");
}

// Track names as long as a file name can be: the save's temporary file must
// fit the same limit, so such tracks save and load like any other.
TEST(TrackFile, TracksWithTheLongestFileNamesSaveAndLoad) {
    // Linux allows 255 bytes in a file name. At 251 four more bytes still fit, at 252 they do not,
    // and at 255 there is room for none.
    for (size_t file_name_length : {251u, 252u, 255u}) {
        // The files sit in the working directory: the path rule keeps 259 bytes of a whole path.
        std::string dir = make_temp_dir("trackfile-long-name");
        std::string previous = getcwd_string();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        SyncDevice* d = device_create();
        // For 255 this leaves 255 - 5 - 6 = 244 letters, which need no escapes and so keep their
        // length in the file name.
        std::string name(file_name_length - strlen("sync_") - strlen(".track"), 'n');
        SyncTrack* t = add_test_track(d, name.c_str());
        TrackKey key = {3, 0.5f, KEY_TYPE_SMOOTH};
        ASSERT_EQ(put_key(t, &key), 0);
        EXPECT_EQ(save_track_file(t, track_file_path(d->base_name, name.c_str())), 0) << file_name_length;
        EXPECT_EQ(list_dir("."), std::vector<std::string>{"sync_" + name + ".track"});
        SyncDevice* reader = device_create();
        SyncTrack* back = add_test_track(reader, name.c_str());
        EXPECT_EQ(load_track_file(reader, back), 0);
        EXPECT_EQ(back->key_count, 1);
        device_destroy(reader);
        device_destroy(d);
        // The working directory belongs to the whole process, so it is put back before the next
        // length and for the tests that follow.
        ASSERT_EQ(chdir(previous.c_str()), 0);
    }
}
