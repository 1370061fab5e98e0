// Whole files: reading, and atomic writing with its temporary name and failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "tests/support/process.h"

// A file read through the block reader, as a string; false with errno as it left it.
static bool read_block(const std::string& path, std::string* bytes) {
    size_t size = 12345;
    unsigned char* block = read_whole_file_block(path.c_str(), &size);
    if (!block) return false;
    bytes->assign((const char*)block, size);
    free(block);
    return true;
}

TEST(Files, ReadsWholeFilesOfAnySizeAndSaysWhyNot) {
    std::string dir = make_temp_dir("files-read");
    std::string big(3 * 65536 + 7, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 31 + 7);
    for (const std::string& bytes : {std::string(), std::string("x"), big}) {
        ASSERT_TRUE(write_file(dir + "/f", bytes));
        std::string read = "left over", block;
        ASSERT_TRUE(read_whole_file((dir + "/f").c_str(), &read));
        EXPECT_EQ(read, bytes);
        ASSERT_TRUE(read_block(dir + "/f", &block));
        EXPECT_EQ(block, bytes);
    }
    std::string read;
    errno = 0;
    EXPECT_FALSE(read_whole_file((dir + "/missing").c_str(), &read));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(read_whole_file(dir.c_str(), &read));  // a folder is no file
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_FALSE(read_block(dir + "/missing", &read));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(read_block(dir, &read));
    EXPECT_EQ(errno, EISDIR);
}

TEST(Files, ReadsToTheEndWhatCannotTellItsSize) {
    // A file of /proc and a pipe both say they are empty; a pipe's bytes come
    // in pieces, more than a block of them here.
    std::string status, block;
    ASSERT_TRUE(read_whole_file("/proc/self/status", &status));
    EXPECT_NE(status.find("Name:"), std::string::npos);
    ASSERT_TRUE(read_block("/proc/self/status", &block));
    EXPECT_NE(block.find("Name:"), std::string::npos);

    std::string fifo = make_temp_dir("files-fifo") + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes(150000, '\0');
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (char)(i * 7 + i / 65536);
    for (bool as_block : {false, true}) {
        std::thread writer([&] { write_file(fifo, bytes); });
        std::string read;
        EXPECT_TRUE(as_block ? read_block(fifo, &read) : read_whole_file(fifo.c_str(), &read));
        writer.join();
        EXPECT_TRUE(read == bytes) << read.size() << " bytes of " << bytes.size() << (as_block ? " as a block" : "");
    }
}

TEST(Files, AnAtomicWriteReplacesTheFileAndLeavesNothingElse) {
    std::string dir = make_temp_dir("files-write");
    std::string path = dir + "/show.tracks";
    ASSERT_TRUE(write_file_atomically(path.c_str(), "first", 5));
    ASSERT_TRUE(write_file_atomically(path.c_str(), "second", 6));
    EXPECT_EQ(read_file(path), "second");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"show.tracks"});
    // A temporary left by a write that was killed is written over, not in the way.
    ASSERT_TRUE(write_file(path + ".new", "half"));
    ASSERT_TRUE(write_file_atomically(path.c_str(), "third", 5));
    EXPECT_EQ(read_file(path), "third");
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"show.tracks"});
}

// A name as long as the file system allows still fits its temporary beside it.
TEST(Files, TheLongestNamesAreWrittenToo) {
    for (size_t length : {250u, 251u, 252u, 255u}) {
        std::string dir = make_temp_dir("files-long");
        std::string name(length, 'n');
        ASSERT_TRUE(write_file_atomically((dir + "/" + name).c_str(), "keys", 4)) << length << ": " << strerror(errno);
        EXPECT_EQ(read_file(dir + "/" + name), "keys");
        EXPECT_EQ(list_dir(dir), std::vector<std::string>{name});
    }
}

TEST(Files, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    std::string dir = make_temp_dir("files-fail");
    errno = 0;
    EXPECT_FALSE(write_file_atomically((dir + "/no-folder/f").c_str(), "x", 1));
    EXPECT_EQ(errno, ENOENT);
    // The target is a folder: the rename fails, the temporary goes.
    ASSERT_EQ(mkdir((dir + "/target").c_str(), 0755), 0);
    errno = 0;
    EXPECT_FALSE(write_file_atomically((dir + "/target").c_str(), "x", 1));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"target"});
}
