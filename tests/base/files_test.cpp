// Whole files: reading, and atomic writing with its temporary name and failures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// The mode bits of a file (not following a link), or -1.
static int mode_of(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? (int)(info.st_mode & 07777) : -1;
}

// True when path is a symbolic link.
static bool is_link(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A write goes to the file the path names: links are followed and stay links,
// the replaced file keeps its mode, a leftover temporary beside the file goes,
// and nothing else in either folder is touched.
TEST(Files, AnAtomicWriteKeepsTheLinksAndTheModeOfWhatItReplaces) {
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> setup;  // makes "doc" to be written (and what it names)
        const char* written;                                // where the bytes must land, from dir
        int mode;                                           // its mode after the write
    };
    const Case cases[] = {
        {"new file gets 0666 less the umask", [](const std::string&) {}, "doc", 0644},
        {"mode 600", [](const std::string& d) { write_file(d + "/doc", "old"); chmod((d + "/doc").c_str(), 0600); },
         "doc", 0600},
        {"mode 640", [](const std::string& d) { write_file(d + "/doc", "old"); chmod((d + "/doc").c_str(), 0640); },
         "doc", 0640},
        {"mode 664", [](const std::string& d) { write_file(d + "/doc", "old"); chmod((d + "/doc").c_str(), 0664); },
         "doc", 0664},
        {"relative link to a file",
         [](const std::string& d) {
             mkdir((d + "/real").c_str(), 0755);
             write_file(d + "/real/show.tracks", "old");
             chmod((d + "/real/show.tracks").c_str(), 0600);
             symlink("real/show.tracks", (d + "/doc").c_str());
         },
         "real/show.tracks", 0600},
        {"absolute link to a file",
         [](const std::string& d) {
             mkdir((d + "/real").c_str(), 0755);
             write_file(d + "/real/show.tracks", "old");
             symlink((d + "/real/show.tracks").c_str(), (d + "/doc").c_str());
         },
         "real/show.tracks", 0644},
        {"link to a link, the second relative to its own folder",
         [](const std::string& d) {
             mkdir((d + "/a").c_str(), 0755);
             mkdir((d + "/b").c_str(), 0755);
             write_file(d + "/b/show.tracks", "old");
             chmod((d + "/b/show.tracks").c_str(), 0640);
             symlink("../b/show.tracks", (d + "/a/hop").c_str());
             symlink("a/hop", (d + "/doc").c_str());
         },
         "b/show.tracks", 0640},
        {"dangling link creates the file it names",
         [](const std::string& d) {
             mkdir((d + "/real").c_str(), 0755);
             symlink("real/show.tracks", (d + "/doc").c_str());
         },
         "real/show.tracks", 0644},
        {"leftover temporary beside the target",
         [](const std::string& d) {
             mkdir((d + "/real").c_str(), 0755);
             write_file(d + "/real/show.tracks", "old");
             write_file(d + "/real/show.tracks.new", "half of a killed write");
             chmod((d + "/real/show.tracks.new").c_str(), 0400);
             symlink("real/show.tracks", (d + "/doc").c_str());
         },
         "real/show.tracks", 0644},
    };
    mode_t old_umask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = make_temp_dir("files-keep");
        c.setup(dir);
        write_file(dir + "/other.new", "not ours");  // somebody's file, to be left alone
        std::vector<std::string> before = list_dir(dir);
        bool was_link = is_link(dir + "/doc");
        errno = 0;
        ASSERT_TRUE(write_file_atomically((dir + "/doc").c_str(), "new keys", 8)) << strerror(errno);
        EXPECT_EQ(read_file(dir + "/" + c.written), "new keys");
        EXPECT_EQ(read_file(dir + "/doc"), "new keys");
        EXPECT_EQ(mode_of(dir + "/" + c.written), c.mode);
        EXPECT_EQ(is_link(dir + "/doc"), was_link);
        if (before.empty() || before == std::vector<std::string>{"other.new"}) before = {"doc", "other.new"};
        EXPECT_EQ(list_dir(dir), before);
        EXPECT_EQ(read_file(dir + "/other.new"), "not ours");
        std::string written_dir = dir + "/" + c.written;
        written_dir.resize(written_dir.rfind('/'));
        std::string written_name = std::string(c.written).substr(std::string(c.written).rfind('/') + 1);
        if (written_dir != dir) {
            EXPECT_EQ(list_dir(written_dir), std::vector<std::string>{written_name});
        }
    }
    umask(old_umask);
}

TEST(Files, AnAtomicWriteKeepsTheOwnerWhereItMayAndRefusesACircleOfLinks) {
    std::string dir = make_temp_dir("files-owner");
    std::string path = dir + "/show.tracks";
    ASSERT_TRUE(write_file(path, "old"));
    // Only a privileged process can hand a file to somebody else; the test run in CI is one.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
        ASSERT_TRUE(write_file_atomically(path.c_str(), "new", 3));
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 8765u);
    }
    ASSERT_EQ(symlink("b", (dir + "/a").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir + "/b").c_str()), 0);
    errno = 0;
    EXPECT_FALSE(write_file_atomically((dir + "/a").c_str(), "x", 1));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(is_link(dir + "/a"));
    EXPECT_TRUE(is_link(dir + "/b"));
}

// A writer killed at any moment leaves the whole old file or the whole new one,
// and the next write leaves no temporary behind.
TEST(Files, AWriterKilledAtAnyMomentLeavesAWholeFile) {
    std::string dir = make_temp_dir("files-kill");
    std::string path = dir + "/show.tracks";
    std::string a(8 << 20, 'a'), b(6 << 20, 'b');
    ASSERT_TRUE(write_file_atomically(path.c_str(), a.data(), a.size()));
    for (int round = 0; round < 12; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; i++) {
                const std::string& bytes = i % 2 ? a : b;
                write_file_atomically(path.c_str(), bytes.data(), bytes.size());
            }
        }
        usleep((useconds_t)(2000 + round * 7919 % 40000));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::string left = read_file(path);
        EXPECT_TRUE(left == a || left == b) << "round " << round << ": " << left.size() << " bytes";
    }
    ASSERT_TRUE(write_file_atomically(path.c_str(), "done", 4));
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"show.tracks"});
}
