// synctool: text to track files and back, its errors, and serve against the device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "sync/device.h"
#include "tests/support/process.h"
#include "tests/sync/sync_test_support.h"

// Marker lines (the editor's named rows) are read and skipped wherever they stand.
static const char* const TRACKS_TEXT =
    "# the show\n"
    "marker 64 second\\x20scene\n"
    "track global:switch\n"
    "0    0    step\n"
    "64   1    step   # the second scene\n"
    "\n"
    "track blobs:rot.x\n"
    "marker 10 ramp   # not a key of the track\n"
    "10   0.1  linear\n"
    "0   -3.5  smooth\n"
    "20   1e10 ramp\n"
    "track a\\x20b\n";

// The same tracks as dump prints them: sorted, one key per line.
static const char* const TRACKS_DUMP =
    "track a\\x20b\n"
    "\n"
    "track blobs:rot.x\n"
    "0        -3.5           smooth\n"
    "10       0.1            linear\n"
    "20       1e+10          ramp\n"
    "\n"
    "track global:switch\n"
    "0        0              step\n"
    "64       1              step\n";

TEST(Synctool, BuildWritesTrackFilesThatDumpPrintsBack) {
    std::string dir = make_temp_dir("synctool-build");
    ASSERT_TRUE(write_file(dir + "/show.txt", TRACKS_TEXT));
    ProcessResult build = run_program({SYNCTOOL_PATH, "build", dir + "/show.txt", dir});
    ASSERT_EQ(build.status, 0) << build.err;
    // The file name is sync_ plus the track name with ':' written as -3A. The expected bytes
    // contain zeros, so the string is built with its length, 22; otherwise it would stop at the
    // first zero.
    EXPECT_EQ(read_file(dir + "/sync_global-3Aswitch.track"),
              std::string("\x02\0\0\0\0\0\0\0\0\0\0\0\0\x40\0\0\0\0\0\x80\x3F\0", 22));
    // The tool runs inside dir and gets bare file names, from which dump recovers the track names:
    // -20 turns back into a space. Track "a b" has no keys, yet it has a file and prints its
    // header.
    ProcessResult dump = run_program({SYNCTOOL_PATH, "dump", "sync_a-20b.track", "sync_blobs-3Arot.x.track",
                                      "sync_global-3Aswitch.track"},
                                     "", {}, dir);
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, TRACKS_DUMP);
    // What dump prints builds the same files again.
    ASSERT_TRUE(write_file(dir + "/again.txt", dump.out));
    // A separate directory, so that the comparison cannot pick up files from the first build.
    std::string again = make_temp_dir("synctool-build-again");
    ASSERT_EQ(run_program({SYNCTOOL_PATH, "build", dir + "/again.txt", again}).status, 0);
    EXPECT_EQ(read_file(again + "/sync_blobs-3Arot.x.track"), read_file(dir + "/sync_blobs-3Arot.x.track"));
}

// The parser's every refusal is tested with the text module; here, that the
// tool passes it on: the file and line, a failed status, and nothing written.
TEST(Synctool, BadInputNamesFileAndLineAndWritesNothing) {
    std::string dir = make_temp_dir("synctool-bad");
    ASSERT_TRUE(write_file(dir + "/show.txt", "track a\n0 1 step\n5 2 lin\n"));
    // Running in dir with a relative path makes the expected message independent of where the
    // temporary directory lies.
    ProcessResult r = run_program({SYNCTOOL_PATH, "build", "show.txt", "."}, "", {}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "show.txt:3: key type 'lin' is not step, linear, smooth or ramp\n");
    // -A lists dot files too, so a hidden temporary file would also fail this.
    EXPECT_EQ(run_program({"/bin/sh", "-c", "ls -A " + dir}).out, "show.txt\n");
}

TEST(Synctool, DumpSaysWhichFileItRefuses) {
    std::string dir = make_temp_dir("synctool-dump-bad");
    ASSERT_TRUE(write_file(dir + "/sync_x.track", std::string("\x05\0\0\0", 4)));
    // Two unusable arguments in one run: both must be reported, so the first refusal may not end
    // the loop over the files. The second is turned down for its name, before its absence matters.
    ProcessResult r = run_program({SYNCTOOL_PATH, "dump", "sync_x.track", "nothing.track"}, "", {}, dir);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("sync_x.track: track file refused"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing.track: not a track file name"), std::string::npos) << r.err;
}

// A running synctool serve with its standard output on a pipe.
struct ServeProcess {
    pid_t pid;
    int out;
    std::string lines;
    // Starts the program named by args[0]. The pipe is made before the fork so that both processes
    // share it; the child's standard output becomes the write end and the parent keeps the read
    // end.
    ServeProcess(const std::vector<std::string>& args) {
        int pipe_out[2];
        if (pipe(pipe_out) != 0) abort();
        pid = fork();
        if (pid == 0) {
            dup2(pipe_out[1], 1);
            close(pipe_out[0]);
            close(pipe_out[1]);
            std::vector<char*> argv;
            // execv takes non-const pointers and a null at the end. The pointers lead into args,
            // which the child keeps until the new program replaces it.
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv fails. _exit skips the exit handlers and buffered output
            // copied from the test process, and 127 shows up as the status in finish.
            _exit(127);
        }
        close(pipe_out[1]);
        out = pipe_out[0];
        // With a blocking pipe read_some would hang whenever serve had nothing to say.
        fcntl(out, F_SETFL, O_NONBLOCK);
    }
    // Takes what serve printed so far.
    void read_some() {
        char buffer[4096];
        ssize_t n;
        while ((n = read(out, buffer, sizeof buffer)) > 0) lines.append(buffer, (size_t)n);
    }
    // Looks for the text, then reads and sleeps 10 ms, for at most ms / 10 rounds: 5000 gives 500
    // rounds, about five seconds. Everything read stays in lines, so text that arrived earlier is
    // found at once.
    bool wait_for(const std::string& text, int ms) {
        for (int i = 0; i < ms / 10 && lines.find(text) == std::string::npos; i++) {
            read_some();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines.find(text) != std::string::npos;
    }
    // Waits for the exit first and reads afterwards: the pipe still holds what serve wrote last,
    // so the tail is not lost. Call it once, since it reaps the process and closes the pipe.
    int finish() {
        int status = 0;
        waitpid(pid, &status, 0);
        read_some();
        close(out);
        // Death by a signal becomes 128 plus its number, as in a shell, so 9 gives 137 and cannot
        // be taken for a clean exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST(SynctoolServe, PlaysTheEditorForTheDevice) {
    std::string dir = make_temp_dir("synctool-serve");
    ASSERT_TRUE(write_file(dir + "/show.txt", TRACKS_TEXT));
    // The two waits tie the script to the device's progress: edits start once both tracks have
    // been requested, and quit comes after the device has reported row 105. The save stands after
    // the edits, so the files must contain them.
    ASSERT_TRUE(write_file(dir + "/script.txt",
                           "wait-requests 2\n"
                           "echo ready\n"
                           "seek 100\n"
                           "pause\n"
                           "play\n"
                           "key global:switch 32 2 ramp\n"
                           "remove blobs:rot.x 10\n"
                           "key blobs:rot.x 10 -1 step   # back again\n"
                           "save\n"
                           "wait-row 105\n"
                           "quit\n"));
    ServeProcess serve({SYNCTOOL_PATH, "serve", dir + "/show.txt", dir + "/script.txt"});
    // Connecting before serve listens would be refused, so the device is made only after this line
    // has been seen.
    ASSERT_TRUE(serve.wait_for("listening 1338\n", 5000)) << serve.lines;

    SyncDevice* d = device_create_at((dir + "/sync").c_str());
    ASSERT_EQ(device_connect(d), 0);
    SyncTrack* sw = add_test_track(d, "global:switch");
    // The order of the requests matters: serve's output is expected to number this track 0 and the
    // next one 1.
    request_track(d, sw);
    SyncTrack* rot = add_test_track(d, "blobs:rot.x");
    request_track(d, rot);
    HookLog log;
    log.running = 1;
    int32_t row = 100;
    auto start = std::chrono::steady_clock::now();
    // Quit closes the link, which makes device_update return non-zero and ends the loop; the ten
    // seconds are a bound in case that does not happen.
    while (device_update(d, row, &LOG_HOOKS, &log) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        // The row stands at 100 until the seek arrives and then grows by one about every 5 ms, so
        // row 105 can be reached only after the seek.
        if (!log.seeks.empty()) row++;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(serve.finish(), 0);
    EXPECT_EQ(d->editor_socket, INVALID_SOCKET);  // serve closed the link on quit
    // A match at position 0 fixes the order of these first lines, while the searches below accept
    // their line anywhere.
    EXPECT_EQ(serve.lines.find("listening 1338\nconnected 1\nrequest 0 global:switch\nrequest 1 blobs:rot.x\n"), 0u)
        << serve.lines;
    EXPECT_NE(serve.lines.find("\necho ready\n"), std::string::npos) << serve.lines;
    EXPECT_NE(serve.lines.find("\nrow 105\n"), std::string::npos) << serve.lines;
    EXPECT_EQ(log.seeks, (std::vector<int32_t>{100}));
    // Pause is logged as 1 and play as 0, in the order of the script.
    EXPECT_EQ(log.pauses, (std::vector<int>{1, 0}));
    EXPECT_EQ(track_rows(sw), (std::vector<int32_t>{0, 32, 64}));
    EXPECT_EQ(sw->keys[1].type, KEY_TYPE_RAMP);
    // Row 10 was removed and then set again. Its value -1, where the text had 0.1, shows that both
    // edits arrived in order.
    EXPECT_EQ(track_rows(rot), (std::vector<int32_t>{0, 10, 20}));
    EXPECT_EQ(rot->keys[1].value, -1.0f);
    // The save wrote what the device held at that moment.
    SyncDevice* reader = device_create_at(d->base_name);
    SyncTrack* saved = add_test_track(reader, "global:switch");
    ASSERT_EQ(load_track_file(reader, saved), 0);
    EXPECT_EQ(track_rows(saved), (std::vector<int32_t>{0, 32, 64}));
    device_destroy(reader);
    device_destroy(d);
}

TEST(SynctoolServe, ScriptFaultsNameTheLineAndFail) {
    std::string dir = make_temp_dir("synctool-serve-bad");
    ASSERT_TRUE(write_file(dir + "/show.txt", TRACKS_TEXT));
    struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"echo hi\nkey nosuch 1 1 step\n", "script.txt:2: unknown track nosuch"},
        {"remove global:switch 5\n", "script.txt:1: track global:switch has no key at row 5"},
        {"frobnicate\n", "script.txt:1: unknown command 'frobnicate'"},
        {"seek\n", "script.txt:1: usage: seek ROW"},
        {"wait-connect\n", "script.txt:1: timed out: wait-connect"},
    };
    for (auto c : cases) {
        ASSERT_TRUE(write_file(dir + "/script.txt", c.script));
        // No device connects here, so wait-connect has to run into the 0.2 s limit; the other
        // scripts fail on the command itself.
        ProcessResult r = run_program({SYNCTOOL_PATH, "serve", "--timeout", "0.2", "show.txt", "script.txt"}, "", {}, dir);
        EXPECT_EQ(r.status, 1) << c.script;
        EXPECT_EQ(r.err.find(c.message), 0u) << r.err;
    }
    // Commands from standard input end cleanly at their end.
    ProcessResult r = run_program({SYNCTOOL_PATH, "serve", "show.txt"}, "echo one\necho two", {}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Without a script argument the commands come from standard input. The last one has no newline
    // at its end and must still run.
    EXPECT_EQ(r.out, "listening 1338\necho one\necho two\n");
}
