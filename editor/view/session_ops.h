// The session's commands for getting around (rows, phrases, markers, tracks),
// shaping values (nudges, types, scaling), the tracker's block operations
// (move, insert and delete rows, repeat, reverse, stretch) and the loop. Each
// edit is one step of the document's history and reaches the demo as one
// batch; what cannot be done is said in the notice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/view/session.h"

// Value nudges: plain, with Shift, with Ctrl.
#define SESSION_NUDGE 0.1
#define SESSION_NUDGE_COARSE 1.0
#define SESSION_NUDGE_FINE 0.01
#define SESSION_EDIT_STEP_MAX 64
#define SESSION_ROWS_PER_PHRASE_MAX 1024

// The previous (-1) or next (1) phrase start; the paused demo follows.
void session_phrase_jump(Session* s, int direction, bool extend);
// The previous (-1) or next (1) marker; a notice when there is none.
void session_marker_jump(Session* s, int direction);
// Goes to the row typed (Ctrl+G); false with a notice when it is no row.
bool session_goto_typed_row(Session* s, const std::string& text);
// The tracks whose name holds part (any case), in the document's order.
std::vector<int> session_find_tracks(const Session* s, const std::string& part);
// Puts the cursor on a track (unfolding its group); the row stays.
void session_goto_track(Session* s, int track);

// Sets (or renames) the marker at the cursor's row; removes the one there.
void session_set_marker(Session* s, const std::string& name);
void session_remove_marker(Session* s);

// Adds delta to the key under the cursor or every key of the selection.
void session_nudge(Session* s, double delta);
// Gives the key under the cursor or every key of the selection one type.
void session_set_type(Session* s, KeyType type);
// Scales the selection's values by "FACTOR [OFFSET]"; false with a notice when malformed.
bool session_scale(Session* s, const std::string& text);
// Stretches the selection in time by a typed factor; false with a notice when malformed.
bool session_stretch(Session* s, const std::string& text);
void session_reverse(Session* s);
// Moves the selection's keys (and the selection) by rows.
void session_move_block(Session* s, int32_t rows);
// Inserts or deletes rows at the selection's top (as many as it is high, or
// one), in its tracks or, with all_tracks, in every track and the markers.
void session_insert_rows(Session* s, bool all_tracks);
void session_delete_rows(Session* s, bool all_tracks);
// Repeats the selection down to the end of its phrase; with no selection, the
// last selection made down to the cursor's row.
void session_repeat(Session* s);
// Changes the edit step by delta, within 0..SESSION_EDIT_STEP_MAX.
void session_change_edit_step(Session* s, int delta);

// Turns the loop off, or on over the selection's rows, else between the
// markers around the cursor, else over the cursor's phrase.
void session_toggle_loop(Session* s);
// Seeks a playing demo that went past the loop's end back to its start (on each row it reports).
void session_keep_loop(Session* s);
// Plays the cursor's row for a moment, with music, the setting on, and no demo playing.
void session_hear_row(Session* s);
// Remembers the selection as the last one made.
void session_mark(Session* s);
// What the status line adds: the edit step, the loop and the marker at the cursor.
std::string session_ops_status(const Session* s);
