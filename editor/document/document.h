// The editor's document: the tracks and their keys, the cursor and the
// selection, the clipboard, and the history of every change to keys.
//
// Everything here is plain computation on memory, apart from the few calls
// that name a file (open, save, export). The text written keeps the lines of
// the text last opened or saved wherever their keys did not change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sync/track.h"

struct DocTrack {
    std::string name;
    std::vector<TrackKey> keys;  // sorted by row, no two on one row
};

// A place in the grid: a track of the document and a row.
struct DocCell {
    int track;
    int32_t row;
};

// One key's change: what stood at the row before and what stands there after.
struct KeyChange {
    int32_t track;
    bool had, has;  // a key before, a key after
    TrackKey before, after;  // both carry the row, also where there is no key
};

// A named row of the show, drawn across the grid and jumped to.
struct DocMarker {
    int32_t row;
    std::string name;
};

// One step of the history: the changes of one command, sorted by track and row.
struct DocEdit {
    uint64_t serial;  // unique, so that "as saved" is never mistaken after an undo and a new edit
    std::vector<KeyChange> changes;
    DocCell cursor_before, cursor_after;
    int join = 0;                   // a kind of step that the next of its kind on the same keys joins (0: none)
    bool markers_changed = false;   // the step also replaced the markers
    std::vector<DocMarker> markers_before, markers_after;
};

// A block of keys cut or copied, by column and row relative to its top left.
struct ClipKey {
    int32_t column;
    TrackKey key;
};
struct DocClipboard {
    int32_t columns;  // the block's size; 0 when nothing was copied
    int64_t rows;     // wide: a block of every row holds one more than a row number can
    std::vector<ClipKey> keys;  // sorted by column, then row
};

// A rectangle of the grid: columns (positions in the on-screen column order) and rows, inclusive.
struct DocBlock {
    int column0, column1;
    int32_t row0, row1;
};

// A comment that a removed key left on a line of its own in the file, and the
// key line it was: a key that comes back to that row takes its line again.
struct DocLeftComment {
    int32_t track;
    int32_t row;
    std::string comment_line, key_line;  // without their line ends
};

struct Document {
    std::vector<DocTrack> tracks;  // in the document's order
    std::string path;              // the file, or empty for a new document
    std::string source;            // the text as last opened or saved
    std::vector<DocLeftComment> left_comments;  // in source, from keys removed before a save
    DocCell cursor;
    DocCell anchor;                // the selection's other corner, while selecting
    bool selecting;
    DocClipboard clipboard;
    std::vector<DocEdit> history;  // done steps first, then the steps undone (to redo)
    size_t done;                   // how many steps of history are done
    uint64_t next_serial;
    uint64_t saved_serial;         // the serial of the last done step when saved (0: none)
    bool tracks_added;             // tracks added since the last save or open
    uint64_t revision;             // counts every change of the document's contents
    std::vector<KeyChange> outbox; // changes made and not yet taken by the demo link
    std::vector<DocMarker> markers; // sorted by row, one a row at most
};

// An empty, untitled document.
void doc_init(Document* doc);
// Replaces the document with the tracks of a text; false, with "LABEL:LINE: message"
// in *error and the document as it was, when the text is malformed.
bool doc_open_text(Document* doc, const std::string& text, const std::string& label, std::string* error);
// Reads and opens a file; false with a message naming the file (and line) in *error.
bool doc_open_file(Document* doc, const std::string& path, std::string* error);
// The document as text: the lines of the source where their keys are unchanged,
// changed keys rewritten in place, new keys beside their neighbours, new tracks at the end.
std::string doc_text(const Document* doc);
// Takes the keys of a text into the document as one step of the history (undone
// like any edit), adding the tracks it lacks; false with a message when malformed.
bool doc_take_text(Document* doc, const std::string& text, const std::string& label, std::string* error);
// Writes the text to path atomically and makes it the document's file; false with a message.
bool doc_save(Document* doc, const std::string& path, std::string* error);
// Writes the track file of every track into folder, as the demo writes them; false with a message.
bool doc_export_files(const Document* doc, const std::string& folder, std::string* error);
// True when the document differs from its file.
bool doc_dirty(const Document* doc);
// Where the recovery copy of the document stands: beside its file, or in the
// working directory for an untitled document.
std::string doc_recovery_path(const Document* doc);

// Index of the track of that name, or -1.
int doc_find_track(const Document* doc, const std::string& name);
// Index of the track of that name, added after the others when it is new.
int doc_track_for_name(Document* doc, const std::string& name);
// The track as the sync library sees it, to locate and evaluate keys exactly as the demo does.
SyncTrack doc_sync_track(const DocTrack* track);
// The key at row, or null.
const TrackKey* doc_key_at(const DocTrack* track, int32_t row);
// Every track's index, in the document's order: the columns when nothing is folded.
std::vector<int> doc_all_columns(const Document* doc);

// Moves the cursor to a cell; with extend the selection grows from where it was, else it ends.
void doc_set_cursor(Document* doc, DocCell cell, bool extend);
// The selection (or the cursor's cell) as a block of the given columns.
DocBlock doc_block(const Document* doc, const std::vector<int>& columns);
// The block between two cells, as doc_block gives the one between the anchor and the cursor.
DocBlock doc_block_between(const std::vector<int>& columns, DocCell a, DocCell b);
// The row of the next key after the cursor's row (direction 1) or before it (-1) in its track; the cursor's row when none.
int32_t doc_key_row_beside(const Document* doc, int direction);

// Applies a set of key changes as one step of the history; false when it changes nothing.
bool doc_apply(Document* doc, std::vector<KeyChange> changes);
// Sets a value at the cursor: the key's own type when one is there, else the
// type of the key before, else step.
bool doc_set_value(Document* doc, float value);
// Removes the key at the cursor, or every key of the selection.
bool doc_delete(Document* doc, const std::vector<int>& columns);
// Cycles the type of the key at the cursor, or of every key of the selection: step, linear, smooth, ramp.
bool doc_cycle_type(Document* doc, const std::vector<int>& columns);
// Copies the selection (or the cursor's cell) to the clipboard.
void doc_copy(Document* doc, const std::vector<int>& columns);
// Copies, then removes what was copied.
bool doc_cut(Document* doc, const std::vector<int>& columns);
// Puts the clipboard's block at the cursor, replacing the keys under it.
bool doc_paste(Document* doc, const std::vector<int>& columns);
// Steps back or forward in the history; false when there is nothing to undo or redo.
bool doc_undo(Document* doc);
bool doc_redo(Document* doc);

// Applies key changes and puts new markers in place as one step of the
// history; false when neither changes anything.
bool doc_apply_with_markers(Document* doc, std::vector<KeyChange> changes, std::vector<DocMarker> markers);
// Applies key changes as one step, or, when the last step is of the same join
// kind on the same keys and nothing was undone since, as part of that step.
bool doc_apply_joined(Document* doc, std::vector<KeyChange> changes, int join);
// Ends a run of joined steps: the next one is a step of its own.
void doc_end_join(Document* doc);
// The text to write keys into: the source with its marker lines brought to the
// document's markers (in *scratch), or the source itself when they agree.
const std::string& doc_marker_source(const Document* doc, std::string* scratch);
