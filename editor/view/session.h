// The editor's session: the document, the demo link and the music column
// joined, and every command a key of the window gives. No GL and no ImGui
// here: the window only draws what the session holds and calls its commands.
//
// The session answers the demo's track requests with the document's keys,
// sends every change of keys (undo and redo included) as it happens, follows
// the demo's row while it plays and seeks it to the cursor while it is paused,
// and keeps a recovery copy of unsaved work beside the document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/document/document.h"
#include "editor/link/link.h"
#include "editor/music_column/music_column.h"
#include "editor/music_column/preview.h"

// Seconds after the first unsaved change by which the recovery copy is written.
#define SESSION_RECOVERY_DELAY 2.0
#define SESSION_DEFAULT_ROWS_PER_BEAT 2
#define SESSION_DEFAULT_BEATS_PER_BAR 4
#define SESSION_DEFAULT_ROWS_PER_PHRASE 32
#define SESSION_DEFAULT_EDIT_STEP 0
// The longest value the cell editor takes, in characters.
#define SESSION_EDIT_MAX 24

struct SessionOptions {
    unsigned port;
    std::string music_path;  // empty: no music column
    std::string doc_path;    // empty: a new document
};

struct Session {
    Document doc;
    EditorLink link;
    MusicColumnJob music;
    bool has_music;
    std::vector<int> demo_tracks;   // the document track of each of the demo's indices (-1: refused)
    bool playing;                   // as the editor last told the demo (a new demo plays)
    bool have_demo_row;
    int32_t demo_row;               // the demo's row, as last reported
    bool follow;                    // the cursor follows the demo's row while it plays
    int rows_per_beat, beats_per_bar;
    std::vector<std::string> folded;  // groups whose columns are hidden
    bool editing;                   // a value is being typed into the cursor's cell
    std::string edit_text;
    std::string notice;             // the last thing to tell the user, for the status line
    std::string error;              // a fault to show in a dialog until dismissed (also on standard error)
    std::string recovery_offer;     // a recovery copy found at start, to restore or discard
    uint64_t recovery_revision;     // the revision the recovery copy (or the file) holds
    double first_unsaved;           // when the first change not in the recovery copy was made, or < 0
    int rows_per_phrase;            // Ctrl+Page Up / Ctrl+Page Down move by a phrase
    int edit_step;                  // rows the cursor moves down after a value is set (0: stays)
    bool looping;                   // the demo is sought back to loop_row0 when it plays past loop_row1
    int32_t loop_row0, loop_row1;
    bool loop_sought;               // a seek back was sent and the demo has not reported a row in the loop since
    bool has_mark;                  // the last selection made, to repeat down to the cursor
    DocCell mark_a, mark_b;
    bool hear_rows;                 // with music, a move of the cursor while paused plays its row
    MusicPreview preview;
    std::string settings_text;      // the view settings as last read or written (only changes are written)
    std::vector<std::pair<std::string, int>> column_widths;  // tracks whose column was resized: name, pixels
};

// A session with a new, empty document, a link that listens nowhere and no music.
void session_clear(Session* s);
// Opens the document (or starts a new one), looks for a recovery copy, starts
// listening and, with a music file, its analysis.
void session_init(Session* s, const SessionOptions& options, double now);
// Releases the link and waits for the music analysis.
void session_free(Session* s);
// One step of the frame that never waits: the link's news, changes to the demo, the recovery copy.
void session_update(Session* s, double now);

// The on-screen columns: every track of the document whose group is not folded.
std::vector<int> session_columns(const Session* s);
// A track's group: its name up to the first ':' (empty when it has none).
std::string session_group(const std::string& track_name);
bool session_is_folded(const Session* s, const std::string& group);
void session_toggle_fold(Session* s, const std::string& group);
// Rows in a bar.
int32_t session_bar_rows(const Session* s);

// Cursor moves (rows and columns on screen); extend grows the selection.
void session_move(Session* s, int columns, int32_t rows, bool extend);
void session_goto_row(Session* s, int32_t row, bool extend);
void session_goto_cell(Session* s, int track, int32_t row, bool extend);
// Home: row 0. End: the last key of the cursor's track.
void session_home(Session* s, bool extend);
void session_end(Session* s, bool extend);
// The previous (-1) or next (1) key of the cursor's track.
void session_key_jump(Session* s, int direction);

// Typing into the cursor's cell: a digit, '-' or '.' starts or continues it.
bool session_type(Session* s, char c);
void session_backspace(Session* s);
// Enter sets the typed value; a text that is no number is refused with a notice.
void session_enter(Session* s);
// Escape ends typing, or else the selection.
void session_escape(Session* s);

void session_delete(Session* s);
void session_cycle_type(Session* s);
void session_copy(Session* s);
void session_cut(Session* s);
void session_paste(Session* s);
void session_undo(Session* s);
void session_redo(Session* s);

// Space: plays or pauses the demo.
void session_toggle_play(Session* s);
// Ctrl+E: the demo writes its track files.
void session_demo_write_files(Session* s);

// Saves to path (the document's own when empty); false with s->error set.
bool session_save(Session* s, const std::string& path);
// Opens a file; false with s->error set and the document as it was.
bool session_open(Session* s, const std::string& path);
// Replaces the document with a new, empty one.
void session_new(Session* s);
// Writes the demo's track files of the whole document into a folder.
bool session_export_files(Session* s, const std::string& folder);
// The recovery copy found at start: taken into the document (unsaved), or thrown away.
void session_restore_recovery(Session* s);
void session_discard_recovery(Session* s);
// Removes the recovery copy (after a save, or when closing without keeping changes).
void session_remove_recovery(Session* s);

// The document's name for people: its file's name, or "untitled".
std::string session_doc_name(const Session* s);
// The window's title: the document's name, its unsaved mark and the program.
std::string session_title(const Session* s);
// The status line: the link, the demo's row, playing or paused, the document and its unsaved mark.
std::string session_status(const Session* s);
