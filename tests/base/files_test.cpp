// Whole files: reading, and atomic writing with its temporary name and failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "tests/support/process.h"

TEST(Files, ReadsWholeFilesOfAnySizeAndSaysWhyNot) {
    std::string dir = make_temp_dir("files-read");
    std::string big(3 * 65536 + 7, '\0');
    for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 31 + 7);
    for (const std::string& bytes : {std::string(), std::string("x"), big}) {
        ASSERT_TRUE(write_file(dir + "/f", bytes));
        std::string read = "left over";
        ASSERT_TRUE(read_whole_file((dir + "/f").c_str(), &read));
        EXPECT_EQ(read, bytes);
    }
    std::string read;
    errno = 0;
    EXPECT_FALSE(read_whole_file((dir + "/missing").c_str(), &read));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(read_whole_file(dir.c_str(), &read));  // a folder is no file
    EXPECT_EQ(errno, EISDIR);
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
