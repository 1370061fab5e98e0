/*
 * Turns file events into rebuilds of the scenes, the scroller and the track keys. All state lives
 * in one static struct: a table of which files each target reads, the watched folders, and the
 * saves not yet acted on. Each frame reload_poll reads the events, reload_step gathers them into
 * pending and, on a frame with no event for a listed file, moves them into a plan that
 * reload_apply carries out. reload_start has to run first, with the scenes' tracks and the sync
 * device already set up, because it builds the table and the folder list.
 */
#include "main/reload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "main/director.h"
#include "main/sync_step.h"
#include "scenes/blobs.h"
#include "scenes/scroller.h"
#include "scenes/trithing.h"
#include "sync/device.h"

// The folder of files that lie in the working directory itself.
#define RELOAD_HERE "."

// Events that complete a save: written and closed, or moved into place.
#define RELOAD_SAVE_DONE (WATCH_CLOSE_WRITE | WATCH_MOVED_TO)

// A steady clock, so the durations printed stay right when the system time is changed during a
// reload.
typedef std::chrono::steady_clock ReloadClock;

static struct {
    bool watching;
    ReloadTable table;
    // In the order given to watch_start: an event names its folder by its index here, so the list
    // must not change while watching.
    std::vector<std::string> folders;
    size_t tracks_in_table;  // the device's tracks the table's track files were made from
    std::vector<WatchEvent> events;
    ReloadPending pending;
} _reload;

// The folder part of a path, RELOAD_HERE for a bare name.
static std::string reload_folder_of(const std::string& path) {
    // "shaders/blur.frag.glsl" gives "shaders", and a name without a slash gives ".".
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? RELOAD_HERE : path.substr(0, slash);
}

std::vector<std::string> reload_folders(const ReloadTable& table) {
    std::vector<std::string> folders;
    for (const std::vector<std::string>& files : table.files)
        for (const std::string& path : files) {
            std::string folder = reload_folder_of(path);
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        }
    return folders;
}

// True when a target of the table reads the file.
static bool reload_in_table(const ReloadTable& table, const std::string& path) {
    for (const std::vector<std::string>& files : table.files)
        if (std::find(files.begin(), files.end(), path) != files.end()) return true;
    return false;
}

// Takes a frame's events into pending; true when any concerned a file of the table.
static bool reload_take_events(ReloadPending* pending, const std::vector<WatchEvent>& events,
                               const std::vector<std::string>& folders, const ReloadTable& table) {
    bool concerned = false;
    for (const WatchEvent& e : events) {
        // An overflow names no usable file, so it is handled before the folder index is looked at.
        // It counts as concerning the table, which puts off the full reload until a later quiet
        // frame.
        if (e.mask & WATCH_OVERFLOW) {
            pending->lost = true;
            concerned = true;
            continue;
        }
        if (e.folder < 0 || (size_t)e.folder >= folders.size()) continue;
        const std::string& folder = folders[(size_t)e.folder];
        // Rebuilds the path as the table spells it, the reverse of reload_folder_of: files in "."
        // carry no "./" prefix, or the comparison with the table would fail.
        std::string path = folder == RELOAD_HERE ? e.name : folder + "/" + e.name;
        if (!reload_in_table(table, path)) continue;
        // Set for an event of any kind on a listed file, even one that completes no save, so a
        // deletion or a write under way also holds back the plan.
        concerned = true;
        bool noted = std::find(pending->saved.begin(), pending->saved.end(), path) != pending->saved.end();
        if ((e.mask & RELOAD_SAVE_DONE) && !noted) pending->saved.push_back(path);
    }
    return concerned;
}

bool reload_step(ReloadPending* pending, const std::vector<WatchEvent>& events,
                 const std::vector<std::string>& folders, const ReloadTable& table, ReloadPlan* plan) {
    // Suppose a listed file is deleted in frame 1, written and closed in frame 2, and left alone
    // in frame 3. Frames 1 and 2 return false here, and frame 3 finds the one saved path and fills
    // the plan. Events on one listed file delay the pending saves of all the others too.
    if (reload_take_events(pending, events, folders, table)) return false;
    if (pending->saved.empty() && !pending->lost) return false;
    *plan = ReloadPlan();
    plan->lost = pending->lost;
    for (int t = 0; t < RELOAD_TARGET_COUNT; t++) {
        const std::vector<std::string>& files = table.files[t];
        // After a loss the saved list cannot be complete, so it is ignored and each target gets
        // its whole file list.
        if (pending->lost) {
            plan->changed[t] = files;
            continue;
        }
        // Keeps the order of saving; a file that two targets read goes into both lists.
        for (const std::string& path : pending->saved)
            if (std::find(files.begin(), files.end(), path) != files.end()) plan->changed[t].push_back(path);
    }
    *pending = ReloadPending();
    return true;
}

std::string reload_describe_files(const std::vector<std::string>& files) {
    const size_t named = 3;
    std::string text;
    size_t shown = files.size() <= named ? files.size() : named;
    for (size_t i = 0; i < shown; i++) {
        // Three files give "a, b and c". With five, the last name shown is not the last file, so
        // commas join the three and the tail makes "a, b, c and 2 more".
        if (i > 0) text += i + 1 == files.size() ? " and " : ", ";
        text += files[i];
    }
    if (files.size() > shown) text += " and " + std::to_string(files.size() - shown) + " more";
    return text;
}

// The table's track files follow the device's tracks, which grow as scenes ask for them.
static void reload_follow_tracks(void) {
    // Only the count is compared, which is enough as long as tracks are added and not replaced.
    // With an editor connected the track list stays empty, so no track file is ever reloaded.
    if (client_mode || sync_device->num_tracks == _reload.tracks_in_table) return;
    std::vector<std::string>& files = _reload.table.files[RELOAD_TRACKS];
    files.clear();
    for (size_t i = 0; i < sync_device->num_tracks; i++)
        files.push_back(track_file_path(sync_device->base_name, sync_device->track_table[i]->name));
    _reload.tracks_in_table = sync_device->num_tracks;
}

void reload_start(void) {
    ReloadTable& table = _reload.table;
    table.files[RELOAD_BLOBS].assign(BLOBS_FILES, BLOBS_FILES + BLOBS_FILE_COUNT);
    table.files[RELOAD_TRITHING].assign(TRITHING_FILES, TRITHING_FILES + TRITHING_FILE_COUNT);
    table.files[RELOAD_SCROLLER].assign(SCROLLER_FILES, SCROLLER_FILES + SCROLLER_FILE_COUNT);
    // Zero differs from the count of any device that has tracks, so the call below fills the list
    // even on a restart.
    _reload.tracks_in_table = 0;
    reload_follow_tracks();
    _reload.folders = reload_folders(table);
    // Tracks asked for later have their files in the working directory too.
    if (!client_mode && std::find(_reload.folders.begin(), _reload.folders.end(), RELOAD_HERE) == _reload.folders.end())
        _reload.folders.push_back(RELOAD_HERE);
    _reload.pending = ReloadPending();
    _reload.watching = watch_start(_reload.folders);
}

// Milliseconds since a point in time.
static double reload_ms_since(ReloadClock::time_point start) {
    return std::chrono::duration<double, std::milli>(ReloadClock::now() - start).count();
}

// Rebuilds a scene whose files changed, or leaves them to its next build.
static void reload_scene(int scene, const std::vector<std::string>& changed) {
    // Taken before the director call, so the time printed includes the build itself.
    ReloadClock::time_point start = ReloadClock::now();
    DirectorReload result = director_scene_changed(scene);
    std::string files = reload_describe_files(changed);
    const char* name = director_scene_name(scene);
    if (result == DIRECTOR_RELOAD_REBUILT)
        fprintf(stderr, "reload: %s changed: %s scene rebuilt (%.1f ms)\n", files.c_str(), name,
                reload_ms_since(start));
    else if (result == DIRECTOR_RELOAD_KEPT)
        fprintf(stderr, "reload: %s changed: %s scene kept as it was, the new files cannot be used (%.1f ms)\n",
                files.c_str(), name, reload_ms_since(start));
    else
        fprintf(stderr, "reload: %s changed: %s scene not on screen, its next build reads them\n", files.c_str(),
                name);
}

// Makes the scroller's texture and program anew.
static void reload_scroller(const std::vector<std::string>& changed) {
    ReloadClock::time_point start = ReloadClock::now();
    bool rebuilt = scroller_reload();
    std::string files = reload_describe_files(changed);
    if (rebuilt)
        fprintf(stderr, "reload: %s changed: scroller rebuilt (%.1f ms)\n", files.c_str(), reload_ms_since(start));
    else
        fprintf(stderr, "reload: %s changed: scroller kept as it was, the new files cannot be used (%.1f ms)\n",
                files.c_str(), reload_ms_since(start));
}

// Reads the keys of the tracks whose files changed, in place.
static void reload_tracks(const std::vector<std::string>& changed) {
    ReloadClock::time_point start = ReloadClock::now();
    int reloaded = 0, kept = 0;
    const char* only = nullptr;
    for (const std::string& path : changed)
        for (size_t i = 0; i < sync_device->num_tracks; i++) {
            SyncTrack* track = sync_device->track_table[i];
            if (path != track_file_path(sync_device->base_name, track->name)) continue;
            if (reload_track_file(sync_device, track) == 0) reloaded++;
            else kept++;
            // Holds the last track matched, and is printed only when exactly one was.
            only = track->name;
        }
    // No changed path belonged to a track, so there is nothing to report.
    if (reloaded + kept == 0) return;
    std::string files = reload_describe_files(changed);
    double ms = reload_ms_since(start);
    if (reloaded + kept == 1)
        fprintf(stderr, "reload: %s changed: track %s %s (%.1f ms)\n", files.c_str(), only,
                reloaded ? "reloaded" : "kept its keys", ms);
    else if (kept == 0)
        fprintf(stderr, "reload: %s changed: %d tracks reloaded (%.1f ms)\n", files.c_str(), reloaded, ms);
    else
        fprintf(stderr, "reload: %s changed: %d tracks reloaded, %d kept their keys (%.1f ms)\n", files.c_str(),
                reloaded, kept, ms);
}

void reload_apply(const ReloadPlan& plan) {
    if (plan.lost) fprintf(stderr, "reload: too many files changed at once to follow: reloading them all\n");
    // A target with an empty list is left alone. After a loss both scenes are passed on, and the
    // director decides which one is built now and which waits.
    if (!plan.changed[RELOAD_BLOBS].empty()) reload_scene(DIRECTOR_SCENE_BLOBS, plan.changed[RELOAD_BLOBS]);
    if (!plan.changed[RELOAD_TRITHING].empty()) reload_scene(DIRECTOR_SCENE_TRITHING, plan.changed[RELOAD_TRITHING]);
    if (!plan.changed[RELOAD_SCROLLER].empty()) reload_scroller(plan.changed[RELOAD_SCROLLER]);
    if (!plan.changed[RELOAD_TRACKS].empty()) reload_tracks(plan.changed[RELOAD_TRACKS]);
    fflush(stderr);
}

void reload_poll(void) {
    if (!_reload.watching) return;
    _reload.events.clear();
    bool arrived = watch_read(&_reload.events);
    ReloadPending& pending = _reload.pending;
    // A frame without events must still go on when saves are pending, since that quiet frame is
    // the one that releases them.
    if (!arrived && pending.saved.empty() && !pending.lost) return;
    // Has to come before reload_step, which drops events for paths not in the table: a save to a
    // newly added track's file would otherwise be missed.
    reload_follow_tracks();
    ReloadPlan plan;
    // pending is already emptied when the plan is applied, so a rebuild that fails is not repeated
    // on the next frame.
    if (reload_step(&pending, _reload.events, _reload.folders, _reload.table, &plan)) reload_apply(plan);
}

void reload_stop(void) {
    watch_stop();
    // Makes later calls of reload_poll return at once.
    _reload.watching = false;
}
