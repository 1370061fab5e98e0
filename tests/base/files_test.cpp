// The whole-file reader: files of a known size read straight in, and what
// has no size (a pipe, a file of /proc) read to its end all the same.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/files.h"
#include "tests/support/process.h"

// Bytes that differ from one block to the next, so a block read twice or skipped shows.
static std::string pattern_bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++) bytes[i] = (char)(i * 7 + i / 65536);
    return bytes;
}

TEST(ReadWholeFile, RegularFilesOfEverySize) {
    std::string dir = make_temp_dir("read-whole-file");
    for (size_t size : {(size_t)0, (size_t)1, (size_t)65536, (size_t)200001}) {
        std::string path = dir + "/file-" + std::to_string(size);
        std::string bytes = pattern_bytes(size);
        ASSERT_TRUE(write_file(path, bytes));
        std::string read = "left over";
        ASSERT_TRUE(read_whole_file(path.c_str(), &read)) << size;
        EXPECT_TRUE(read == bytes) << size << " bytes written, " << read.size() << " read";
    }
}

TEST(ReadWholeFile, WhatHasNoSizeIsReadToItsEnd) {
    std::string status;
    ASSERT_TRUE(read_whole_file("/proc/self/status", &status));
    EXPECT_NE(status.find("Name:"), std::string::npos);

    std::string fifo = make_temp_dir("read-whole-fifo") + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes = pattern_bytes(150000);
    std::thread writer([&] { write_file(fifo, bytes); });
    std::string read;
    EXPECT_TRUE(read_whole_file(fifo.c_str(), &read));
    writer.join();
    EXPECT_TRUE(read == bytes) << read.size() << " bytes of " << bytes.size();
}

TEST(ReadWholeFile, FailuresSayWhy) {
    std::string bytes;
    errno = 0;
    EXPECT_FALSE(read_whole_file("no/such/file", &bytes));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(read_whole_file(make_temp_dir("read-whole-dir").c_str(), &bytes));
    EXPECT_EQ(errno, EISDIR);
}
