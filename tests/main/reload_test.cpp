// Which saved files the live reload acts on, and when: the decision from
// inotify's events (as a pure function over lists of events), then the same
// with the kernel's own events for the ways editors save.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/files.h"
#include "main/reload.h"
#include "main/watch.h"
#include "tests/support/process.h"

namespace {

// A show in miniature: two files of the blobs scene, two of the scroller, a
// track file in the working directory.
ReloadTable small_table(const std::string& root = "") {
    ReloadTable table;
    table.files[RELOAD_BLOBS] = {root + "shaders/blur.frag.glsl", root + "models/house2.obj"};
    table.files[RELOAD_SCROLLER] = {root + "texture/font.tga", root + "shaders/text.frag.glsl"};
    table.files[RELOAD_TRACKS] = {root + "sync_global-3Aswitch.track"};
    return table;
}

// Folder indices of small_table's folders.
enum { SHADERS, MODELS, TEXTURE, HERE };

// The plans made over frames of events, one step a frame, then quiet frames
// until nothing is pending.
std::vector<ReloadPlan> plans_over(const std::vector<std::vector<WatchEvent>>& frames) {
    ReloadTable table = small_table();
    std::vector<std::string> folders = reload_folders(table);
    ReloadPending pending;
    std::vector<ReloadPlan> plans;
    ReloadPlan plan;
    for (const std::vector<WatchEvent>& events : frames)
        if (reload_step(&pending, events, folders, table, &plan)) plans.push_back(plan);
    for (int quiet = 0; quiet < 3; quiet++)
        if (reload_step(&pending, {}, folders, table, &plan)) plans.push_back(plan);
    return plans;
}

// A plan's changed files of every target, "target:path" each.
std::vector<std::string> plan_files(const ReloadPlan& plan) {
    std::vector<std::string> files;
    for (int t = 0; t < RELOAD_TARGET_COUNT; t++)
        for (const std::string& path : plan.changed[t]) files.push_back(std::to_string(t) + ":" + path);
    return files;
}

}  // namespace

TEST(Reload, TheFoldersAreThoseOfTheTablesFilesEachOnce) {
    EXPECT_EQ(reload_folders(small_table()), (std::vector<std::string>{"shaders", "models", "texture", "."}));
    EXPECT_EQ(reload_folders(ReloadTable()), std::vector<std::string>{});
}

// Every way an editor saves makes one reload of the file, whether the save's
// events come in one frame or are spread over several.
TEST(Reload, EachWayOfSavingIsOneReload) {
    const std::string blur = "blur.frag.glsl";
    struct Case {
        const char* how;
        std::vector<std::vector<WatchEvent>> frames;
    };
    const Case cases[] = {
        {"written in place",
         {{{SHADERS, blur, IN_MODIFY}, {SHADERS, blur, IN_MODIFY}, {SHADERS, blur, IN_CLOSE_WRITE}}}},
        {"written in place over two frames", {{{SHADERS, blur, IN_MODIFY}}, {{SHADERS, blur, IN_CLOSE_WRITE}}}},
        {"written beside and renamed",
         {{{SHADERS, blur + ".new", IN_CREATE},
           {SHADERS, blur + ".new", IN_MODIFY},
           {SHADERS, blur + ".new", IN_CLOSE_WRITE},
           {SHADERS, blur + ".new", IN_MOVED_FROM},
           {SHADERS, blur, IN_MOVED_TO}}}},
        {"deleted and written anew",
         {{{SHADERS, blur, IN_DELETE}, {SHADERS, blur, IN_CREATE}, {SHADERS, blur, IN_MODIFY},
           {SHADERS, blur, IN_CLOSE_WRITE}}}},
        {"deleted in one frame, written in the next",
         {{{SHADERS, blur, IN_DELETE}}, {{SHADERS, blur, IN_CREATE}, {SHADERS, blur, IN_CLOSE_WRITE}}}},
        {"deleted, a quiet frame, then written", {{{SHADERS, blur, IN_DELETE}}, {}, {{SHADERS, blur, IN_CLOSE_WRITE}}}},
        {"moved aside, written anew, backup deleted",
         {{{SHADERS, blur, IN_MOVED_FROM}, {SHADERS, blur + "~", IN_MOVED_TO}, {SHADERS, blur, IN_CREATE},
           {SHADERS, blur, IN_CLOSE_WRITE}, {SHADERS, blur + "~", IN_DELETE}}}},
        {"saved twice before the reload", {{{SHADERS, blur, IN_CLOSE_WRITE}}, {{SHADERS, blur, IN_CLOSE_WRITE}}}},
        // cmake -E copy_if_different, as the build stages a shader: it tries a
        // clone first, leaving an empty file, then deletes that and copies.
        {"copied by the build, in two tries over two frames",
         {{{SHADERS, blur, IN_DELETE}, {SHADERS, blur, IN_CREATE}, {SHADERS, blur, IN_CLOSE_WRITE}},
          {{SHADERS, blur, IN_DELETE}, {SHADERS, blur, IN_CREATE}, {SHADERS, blur, IN_MODIFY},
           {SHADERS, blur, IN_CLOSE_WRITE}}}},
    };
    for (const Case& c : cases) {
        std::vector<ReloadPlan> plans = plans_over(c.frames);
        ASSERT_EQ(plans.size(), 1u) << c.how;
        EXPECT_EQ(plan_files(plans[0]), std::vector<std::string>{std::to_string(RELOAD_BLOBS) + ":shaders/" + blur})
            << c.how;
        EXPECT_FALSE(plans[0].lost) << c.how;
    }
}

TEST(Reload, OnlyCompletedSavesOfFilesSomethingReadsAreActedOn) {
    struct Case {
        const char* what;
        std::vector<std::vector<WatchEvent>> frames;
    };
    const Case cases[] = {
        {"a file nothing reads", {{{SHADERS, "notes.txt", IN_CLOSE_WRITE}, {HERE, "probe-status", IN_MOVED_TO}}}},
        {"a file of a name in another folder", {{{MODELS, "blur.frag.glsl", IN_CLOSE_WRITE}}}},
        {"a deletion alone", {{{SHADERS, "blur.frag.glsl", IN_DELETE}}}},
        {"a write not closed yet", {{{TEXTURE, "font.tga", IN_MODIFY}}}},
        {"moved away", {{{SHADERS, "blur.frag.glsl", IN_MOVED_FROM}}}},
        {"a folder unknown", {{{7, "blur.frag.glsl", IN_CLOSE_WRITE}}}},
    };
    for (const Case& c : cases) EXPECT_TRUE(plans_over(c.frames).empty()) << c.what;
}

// A save waits while the folder is busy with files something reads, and then
// the saves of the frames before go in one plan, each file to what reads it.
TEST(Reload, SavesWaitForAQuietFrameAndGoTogether) {
    ReloadTable table = small_table();
    std::vector<std::string> folders = reload_folders(table);
    ReloadPending pending;
    ReloadPlan plan;
    EXPECT_FALSE(reload_step(&pending, {{SHADERS, "blur.frag.glsl", IN_CLOSE_WRITE}}, folders, table, &plan));
    EXPECT_FALSE(reload_step(&pending, {{TEXTURE, "font.tga", IN_MODIFY}}, folders, table, &plan));
    EXPECT_FALSE(reload_step(&pending,
                             {{TEXTURE, "font.tga", IN_CLOSE_WRITE}, {HERE, "sync_global-3Aswitch.track", IN_MOVED_TO}},
                             folders, table, &plan));
    // Files nothing reads do not hold the reload back.
    ASSERT_TRUE(reload_step(&pending, {{HERE, "probe-status", IN_MOVED_TO}}, folders, table, &plan));
    EXPECT_EQ(plan.changed[RELOAD_BLOBS], std::vector<std::string>{"shaders/blur.frag.glsl"});
    EXPECT_EQ(plan.changed[RELOAD_TRITHING], std::vector<std::string>{});
    EXPECT_EQ(plan.changed[RELOAD_SCROLLER], std::vector<std::string>{"texture/font.tga"});
    EXPECT_EQ(plan.changed[RELOAD_TRACKS], std::vector<std::string>{"sync_global-3Aswitch.track"});
    EXPECT_TRUE(pending.saved.empty());
    EXPECT_FALSE(reload_step(&pending, {}, folders, table, &plan)) << "the same saves acted on twice";
}

TEST(Reload, LostEventsReloadEverything) {
    std::vector<ReloadPlan> plans = plans_over({{{-1, "", IN_Q_OVERFLOW}}});
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_TRUE(plans[0].lost);
    ReloadTable table = small_table();
    for (int t = 0; t < RELOAD_TARGET_COUNT; t++) EXPECT_EQ(plans[0].changed[t], table.files[t]) << t;
}

TEST(Reload, TheChangedFilesAreNamedShortly) {
    struct Case {
        std::vector<std::string> files;
        const char* text;
    };
    const Case cases[] = {
        {{"a"}, "a"},
        {{"a", "b"}, "a and b"},
        {{"a", "b", "c"}, "a, b and c"},
        {{"a", "b", "c", "d"}, "a, b, c and 1 more"},
        {{"a", "b", "c", "d", "e", "f"}, "a, b, c and 3 more"},
    };
    for (const Case& c : cases) EXPECT_EQ(reload_describe_files(c.files), c.text);
}

// The kernel's own events for the ways editors and the project's tools save,
// read as the frame loop reads them: one reload each, of the saved file only.
TEST(ReloadWatch, RealSavesInEveryStyleAreOneReloadEach) {
    std::string root = make_temp_dir("reload-watch") + "/";
    for (const char* folder : {"shaders", "models", "texture", "unwatched"})
        ASSERT_EQ(mkdir((root + folder).c_str(), 0777), 0);
    ReloadTable table = small_table(root);
    std::string blur = root + "shaders/blur.frag.glsl";
    ASSERT_TRUE(write_file(blur, "old"));
    std::vector<std::string> folders = reload_folders(table);
    ASSERT_TRUE(watch_start(folders));

    std::vector<WatchEvent> events;
    EXPECT_FALSE(watch_read(&events)) << "events before anything changed";
    EXPECT_TRUE(events.empty());

    ReloadPending pending;
    // Frames until the watch is quiet; the plans they made.
    auto frames = [&] {
        std::vector<ReloadPlan> plans;
        ReloadPlan plan;
        for (int quiet = 0; quiet < 3;) {
            events.clear();
            quiet = watch_read(&events) ? 0 : quiet + 1;
            if (reload_step(&pending, events, folders, table, &plan)) plans.push_back(plan);
        }
        return plans;
    };
    auto write_in_place = [](const std::string& path, const std::string& bytes) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ssize_t n = write(fd, bytes.data(), bytes.size());
        close(fd);
        return fd >= 0 && n == (ssize_t)bytes.size();
    };
    struct Case {
        const char* how;
        std::function<bool()> save;
    };
    const Case cases[] = {
        {"written in place", [&] { return write_in_place(blur, "in place"); }},
        {"written beside and renamed",
         [&] {
             return write_in_place(blur + ".tmp", "renamed") && rename((blur + ".tmp").c_str(), blur.c_str()) == 0;
         }},
        {"deleted and written anew", [&] { return unlink(blur.c_str()) == 0 && write_in_place(blur, "anew"); }},
        {"moved aside, written anew, backup deleted",
         [&] {
             return rename(blur.c_str(), (blur + "~").c_str()) == 0 && write_in_place(blur, "vim") &&
                    unlink((blur + "~").c_str()) == 0;
         }},
        {"written atomically", [&] { return write_file_atomically(blur.c_str(), "atomic", 6); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.save()) << c.how;
        std::vector<ReloadPlan> plans = frames();
        ASSERT_EQ(plans.size(), 1u) << c.how;
        EXPECT_EQ(plans[0].changed[RELOAD_BLOBS], std::vector<std::string>{blur}) << c.how;
        EXPECT_EQ(plan_files(plans[0]).size(), 1u) << c.how;
    }

    // A save spread over frames: deleted in one, written in a later one.
    ASSERT_EQ(unlink(blur.c_str()), 0);
    EXPECT_TRUE(frames().empty()) << "a deletion alone was acted on";
    ASSERT_TRUE(write_in_place(blur, "back"));
    EXPECT_EQ(frames().size(), 1u);

    // A file nothing reads, and a file in a folder not watched.
    ASSERT_TRUE(write_in_place(root + "shaders/notes.txt", "x"));
    ASSERT_TRUE(write_in_place(root + "unwatched/blur.frag.glsl", "x"));
    EXPECT_TRUE(frames().empty());
    watch_stop();
}
