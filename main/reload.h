// Live reload: the files the show reads are watched while it runs, and a saved
// file rebuilds what reads it at the next frame: the scene on screen, the
// scroller, or (in file mode) a track's keys.
#pragma once

#include <string>
#include <vector>

#include "main/watch.h"

// What a saved file can concern.
enum ReloadTarget {
    RELOAD_BLOBS,     // the blobs scene's build
    RELOAD_TRITHING,  // the trithing scene's build
    RELOAD_SCROLLER,  // the scroller's texture and program
    RELOAD_TRACKS,    // the tracks' files (file mode only)
    RELOAD_TARGET_COUNT,
};

// What reads which files, as paths from the working directory
// ("shaders/blur.frag.glsl", "sync_global-3Aswitch.track").
struct ReloadTable {
    std::vector<std::string> files[RELOAD_TARGET_COUNT];
};

// Saves seen and not acted on yet.
struct ReloadPending {
    std::vector<std::string> saved;  // files whose save completed, each once, in the order seen
    bool lost = false;               // events were lost: any file may have changed
};

// What a batch of saves asks for: for each target, those of its files that changed.
struct ReloadPlan {
    std::vector<std::string> changed[RELOAD_TARGET_COUNT];
    bool lost = false;  // events were lost, so every file of every target is in changed
};

// The folders a table's files lie in, each once, in the order of the table
// ("." for files in the working directory itself).
std::vector<std::string> reload_folders(const ReloadTable& table);
// One frame of watching: takes the frame's events about files in the folders
// into pending, and says when to act on them. A save is complete when its
// file is closed after writing or moved into place (a deletion or a creation
// is a step on the way), so an editor that writes in place, one that writes a
// temporary and renames it, and one that deletes and writes anew each make one
// save; several saves of a file before they are acted on count as one, and
// files of no target are passed over. The saves are acted on at the first
// frame that brings no event about a file of a target, so that a save spread
// over frames (its deletion in one, its writing in the next) is still one:
// then the plan is filled, pending emptied, and true returned.
bool reload_step(ReloadPending* pending, const std::vector<WatchEvent>& events,
                 const std::vector<std::string>& folders, const ReloadTable& table, ReloadPlan* plan);
// The changed files as a reload's line names them: "a", "a and b", "a, b and
// c", or the first three "and N more".
std::string reload_describe_files(const std::vector<std::string>& files);

// Rebuilds what a plan asks for: the scene on screen (or, for one not on
// screen, its next build), the scroller, the tracks' keys, with one line on
// stderr for each reload: what changed, what was rebuilt and how long it took.
void reload_apply(const ReloadPlan& plan);

// Starts watching the show's files (the track files too in file mode).
void reload_start(void);
// Once a frame: reads what changed, without waiting, and once the saves are
// complete rebuilds what reads them, with one line on stderr for each reload.
void reload_poll(void);
// Stops watching.
void reload_stop(void);
