// The build never loses an editor's save: 'synctool build --stamp' keeps every
// track file that changed after the build that wrote the stamp, says so once
// per file, and takes the text again once the keys are folded back into it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "sync/device.h"
#include "tests/support/process.h"

namespace {

const char* const TEXT_V1 =
    "track a\n0 1 step\n"
    "track b\n0 2 step\n";
// The text moves on after the editor's save: both tracks change.
const char* const TEXT_V2 =
    "track a\n0 1 step\n4 3 linear\n"
    "track b\n0 2 step\n4 7 step\n";
const char* const TRACK_B_V2 = "track b\n0 2 step\n4 7 step\n";

struct Workspace {
    std::string dir, run, stamp, text;
    explicit Workspace(const char* name)
        : dir(make_temp_dir(name)), run(dir + "/run"), stamp(dir + "/tracks.stamp"), text(dir + "/show.tracks") {
        mkdir(run.c_str(), 0755);
    }
    std::string file(const char* track) const { return run + "/sync_" + track + ".track"; }
    ProcessResult build(void) const { return run_program({SYNCTOOL_PATH, "build", "--stamp", stamp, text, run}); }
    ProcessResult dump(const char* track) const { return run_program({SYNCTOOL_PATH, "dump", file(track)}); }
};

// What an editor's save of track a with its own keys writes, through the demo's writer.
void editor_saves_track_a(const Workspace& w) {
    TrackKey keys[] = {{0, 5.0f, KEY_TYPE_LINEAR}, {8, 6.0f, KEY_TYPE_STEP}};
    char name[] = "a";
    SyncTrack track = {name, keys, 2};
    ASSERT_EQ(save_track_file(&track, w.file("a").c_str()), 0);
}

int line_count(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST(ShowKeep, EditorSaveSurvivesRebuildsUntilFoldedBack) {
    Workspace w("show-keep");
    ASSERT_TRUE(write_file(w.text, TEXT_V1));
    ProcessResult first = w.build();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    editor_saves_track_a(w);
    std::string saved = read_file(w.file("a"));

    ASSERT_TRUE(write_file(w.text, TEXT_V2));
    // The second rebuild matters too: a kept file must not turn into an old one.
    for (int rebuild = 0; rebuild < 2; rebuild++) {
        ProcessResult r = w.build();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(w.file("a")), saved) << "rebuild " << rebuild;
        EXPECT_EQ(line_count(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("kept " + w.file("a") + ":"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("synctool dump " + w.file("a")), std::string::npos) << r.err;
        EXPECT_EQ(w.dump("b").out, "track b\n0        2              step\n4        7              step\n")
            << "b follows the text";
    }

    // Folded back: the text now holds the saved keys, and the build is quiet again.
    ProcessResult dumped = w.dump("a");
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    ASSERT_TRUE(write_file(w.text, dumped.out + TRACK_B_V2));
    ProcessResult folded = w.build();
    EXPECT_EQ(folded.status, 0);
    EXPECT_EQ(folded.err, "");
    EXPECT_EQ(read_file(w.file("a")), saved);

    // From then on the text rules track a again.
    ASSERT_TRUE(write_file(w.text, TEXT_V1));
    ProcessResult back = w.build();
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(w.dump("a").out, "track a\n0        1              step\n");
}

TEST(ShowKeep, DeletedFileComesBackFromTheText) {
    Workspace w("show-keep-deleted");
    ASSERT_TRUE(write_file(w.text, TEXT_V1));
    ASSERT_EQ(w.build().status, 0);
    std::string built = read_file(w.file("b"));
    ASSERT_EQ(remove(w.file("b").c_str()), 0);
    ProcessResult r = w.build();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(w.file("b")), built);
}

TEST(ShowKeep, FileTheBuildNeverWroteIsKeptWhenItDiffers) {
    // No stamp yet, as in a working directory an editor saved into before the first build.
    Workspace w("show-keep-unrecorded");
    ASSERT_TRUE(write_file(w.text, TEXT_V1));
    editor_saves_track_a(w);
    std::string saved = read_file(w.file("a"));
    ProcessResult r = w.build();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(w.file("a")), saved);
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_FALSE(read_file(w.file("b")).empty());

    // The same bytes as the text's are nothing to lose: no warning.
    Workspace same("show-keep-same");
    ASSERT_TRUE(write_file(same.text, TEXT_V1));
    ASSERT_EQ(run_program({SYNCTOOL_PATH, "build", same.text, same.run}).status, 0);
    ProcessResult quiet = same.build();
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(ShowKeep, StampThatCannotBeWrittenFailsTheBuild) {
    Workspace w("show-keep-stamp");
    ASSERT_TRUE(write_file(w.text, TEXT_V1));
    ProcessResult r = run_program({SYNCTOOL_PATH, "build", "--stamp", w.dir + "/no/such/dir/stamp", w.text, w.run});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("stamp"), std::string::npos) << r.err;
}

}  // namespace
