// The session's commands for getting around, shaping values, block operations and the loop.
#include "editor/view/session_ops.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "editor/document/operations.h"
#include "sync/editor_messages.h"

// ---- getting around ----

void session_phrase_jump(Session* s, int direction, bool extend) {
    // Kept in 64 bits so that a step past INT32_MAX cannot wrap before the clamp below; the floor
    // of 1 keeps the divisions from dividing by zero.
    int64_t phrase = std::max(1, s->rows_per_phrase), row = s->doc.cursor.row;
    // With a phrase of 32, row 40 goes down to 64 and up to 32, its own phrase's start. Row 32
    // goes up to 0, and row 0 gives -32, which the clamp brings back to 0.
    int64_t to = direction > 0 ? (row / phrase + 1) * phrase : (row % phrase ? row - row % phrase : row - phrase);
    session_goto_row(s, (int32_t)std::clamp<int64_t>(to, 0, INT32_MAX), extend);
}

void session_marker_jump(Session* s, int direction) {
    int32_t row = doc_marker_beside(&s->doc, s->doc.cursor.row, direction);
    // A negative row means there is no marker on that side; the cursor then stays where it is.
    if (row < 0) {
        s->notice = direction > 0 ? "no marker after this row" : "no marker before this row";
        return;
    }
    session_goto_row(s, row, false);
}

// A whole number in 0..INT32_MAX, blanks around it allowed.
static bool session_parse_row(const std::string& text, int32_t* row) {
    const char* start = text.c_str();
    char* end;
    // strtoll sets errno on overflow but never clears it, so an old error would refuse a good
    // number.
    errno = 0;
    long long value = strtoll(start, &end, 10);
    while (*end && isspace((unsigned char)*end)) end++;
    // end == start catches text without digits, *end catches leftovers as in "12a". The range is
    // checked while the value is still wide, before the cast could cut it.
    if (end == start || *end || errno || value < 0 || value > INT32_MAX) return false;
    *row = (int32_t)value;
    return true;
}

bool session_goto_typed_row(Session* s, const std::string& text) {
    int32_t row;
    if (!session_parse_row(text, &row)) {
        s->notice = "'" + text + "' is not a row (0 to " + std::to_string(INT32_MAX) + ")";
        return false;
    }
    session_goto_row(s, row, false);
    return true;
}

// Matches part anywhere in a name, ignoring case. The result holds indices into doc.tracks, folded
// groups included, and an empty part matches every track.
std::vector<int> session_find_tracks(const Session* s, const std::string& part) {
    std::vector<int> found;
    auto lower = [](std::string text) {
        for (char& c : text) c = (char)tolower((unsigned char)c);
        return text;
    };
    std::string wanted = lower(part);
    for (size_t i = 0; i < s->doc.tracks.size(); i++)
        if (lower(s->doc.tracks[i].name).find(wanted) != std::string::npos) found.push_back((int)i);
    return found;
}

void session_goto_track(Session* s, int track) {
    if (track < 0 || track >= (int)s->doc.tracks.size()) return;
    std::string group = session_group(s->doc.tracks[(size_t)track].name);
    // A folded group's tracks have no column on screen, so it is opened before the cursor goes
    // there. The check matters: toggling an open group would fold it.
    if (session_is_folded(s, group)) session_toggle_fold(s, group);
    session_goto_cell(s, track, s->doc.cursor.row, false);
}

// ---- markers ----

void session_set_marker(Session* s, const std::string& name) {
    const DocMarker* there = doc_marker_at(&s->doc, s->doc.cursor.row);
    // The old name is copied first because there points into the document, which the next call
    // changes; after that call the pointer is only tested for null.
    std::string was = there ? there->name : "";
    if (doc_set_marker(&s->doc, s->doc.cursor.row, name))
        s->notice = there ? "marker " + was + " renamed " + name : "marker " + name + " set";
}

void session_remove_marker(Session* s) {
    const DocMarker* there = doc_marker_at(&s->doc, s->doc.cursor.row);
    // Copied before the removal, which may leave there dangling.
    std::string name = there ? there->name : "";
    if (doc_remove_marker(&s->doc, s->doc.cursor.row))
        s->notice = "marker " + name + " removed";
    else
        s->notice = "no marker on this row";
}

// ---- values and blocks ----

void session_nudge(Session* s, double delta) {
    // Typing in progress is dropped, not entered into the cell.
    s->editing = false;
    if (!doc_nudge(&s->doc, session_columns(s), delta)) s->notice = "no key to nudge here";
}

void session_set_type(Session* s, KeyType type) {
    doc_set_type(&s->doc, session_columns(s), type);
}

// Reads "A" or "A B" as numbers; false when the text is anything else.
static bool session_parse_numbers(const std::string& text, double* a, double* b) {
    const char* at = text.c_str();
    char* end;
    *a = strtod(at, &end);
    // strtod accepts "inf" and "nan" and turns "1e999" into infinity; none of these may reach the
    // keys.
    if (end == at || !std::isfinite(*a)) return false;
    at = end;
    while (isspace((unsigned char)*at)) at++;
    // Without a second number *b keeps the caller's value. With b null a second number is not
    // read, so the final check finds it and refuses the text.
    if (*at && b) {
        *b = strtod(at, &end);
        if (end == at || !std::isfinite(*b)) return false;
        at = end;
    }
    while (isspace((unsigned char)*at)) at++;
    return *at == 0;
}

// False means only that the text could not be read. When the document refuses the operation the
// result is still true, and the reason, if there is one, goes to the notice.
bool session_scale(Session* s, const std::string& text) {
    // The offset stays 0 when only a factor is typed: "2" doubles the values, "2 0.5" also passes
    // an offset of 0.5.
    double factor, offset = 0;
    if (!session_parse_numbers(text, &factor, &offset)) {
        s->notice = "'" + text + "' is not FACTOR or FACTOR OFFSET";
        return false;
    }
    std::string why;
    if (!doc_scale_values(&s->doc, session_columns(s), factor, offset, &why) && !why.empty()) s->notice = why;
    return true;
}

bool session_stretch(Session* s, const std::string& text) {
    double factor;
    if (!session_parse_numbers(text, &factor, nullptr)) {
        s->notice = "'" + text + "' is not a factor";
        return false;
    }
    std::string why;
    if (!doc_stretch_block(&s->doc, session_columns(s), factor, &why) && !why.empty()) s->notice = why;
    return true;
}

void session_reverse(Session* s) {
    doc_reverse_block(&s->doc, session_columns(s));
}

void session_move_block(Session* s, int32_t rows) {
    s->editing = false;
    DocCell before = s->doc.cursor;
    doc_move_block(&s->doc, session_columns(s), rows);
    // The cursor moved with the block: the paused demo follows it there.
    DocCell now = s->doc.cursor;
    // The old cursor is put back so that session_goto_cell makes the move itself, from the old
    // cell to the new one. Passing selecting as extend keeps a selection from being dropped.
    s->doc.cursor = before;
    session_goto_cell(s, now.track, now.row, s->doc.selecting);
}

// The tracks and rows that inserting or deleting rows works on.
static void session_row_span(const Session* s, bool all_tracks, std::vector<int>* tracks, int32_t* row, int32_t* count) {
    std::vector<int> columns = session_columns(s);
    DocBlock b = doc_block(&s->doc, columns);
    *row = b.row0;
    *count = (int32_t)std::min<int64_t>((int64_t)b.row1 - b.row0 + 1, INT32_MAX);
    // With all tracks the block gives only the rows; its column range is ignored.
    if (all_tracks) {
        *tracks = doc_all_columns(&s->doc);
        return;
    }
    tracks->clear();
    // The block's columns are positions among the columns on screen, not track indices, so each is
    // translated. The size check leaves the list empty when no column is shown.
    for (int c = b.column0; c <= b.column1 && c < (int)columns.size(); c++) tracks->push_back(columns[(size_t)c]);
}

void session_insert_rows(Session* s, bool all_tracks) {
    std::vector<int> tracks;
    int32_t row, count;
    session_row_span(s, all_tracks, &tracks, &row, &count);
    std::string why;
    if (!doc_insert_rows(&s->doc, tracks, row, count, all_tracks, &why) && !why.empty()) s->notice = why;
}

void session_delete_rows(Session* s, bool all_tracks) {
    std::vector<int> tracks;
    int32_t row, count;
    session_row_span(s, all_tracks, &tracks, &row, &count);
    doc_delete_rows(&s->doc, tracks, row, count, all_tracks);
}

// The last row of the phrase after the one a row ends: a block that fills its
// phrase to the end repeats through the next.
static int32_t session_phrase_end_after(const Session* s, int32_t row) {
    int64_t phrase = std::max(1, s->rows_per_phrase);
    // With a phrase of 32, row 7 gives 31 and row 40 gives 63. Row 63 already ends its phrase, so
    // it gives 95.
    int64_t end = ((int64_t)row / phrase + 1) * phrase - 1;
    if (end == row) end += phrase;
    return (int32_t)std::min<int64_t>(end, INT32_MAX);
}

void session_repeat(Session* s) {
    std::vector<int> columns = session_columns(s);
    DocBlock source;
    int32_t last;
    // A live selection repeats to the end of a phrase; without one, the block stored by
    // session_mark repeats down to the cursor.
    if (s->doc.selecting) {
        source = doc_block(&s->doc, columns);
        last = session_phrase_end_after(s, source.row1);
    } else if (s->has_mark) {
        // The mark is two cells, turned into a block using the columns on screen now.
        source = doc_block_between(columns, s->mark_a, s->mark_b);
        last = s->doc.cursor.row;
        if (last <= source.row1) {
            s->notice = "put the cursor below the last selection to repeat it down to there";
            return;
        }
    } else {
        s->notice = "select the rows to repeat first";
        return;
    }
    std::string why;
    if (!doc_repeat_block(&s->doc, columns, source, last, &why) && !why.empty()) s->notice = why;
}

void session_change_edit_step(Session* s, int delta) {
    s->edit_step = std::clamp(s->edit_step + delta, 0, SESSION_EDIT_STEP_MAX);
    s->notice = "edit step " + std::to_string(s->edit_step);
}

// ---- the loop ----

void session_toggle_loop(Session* s) {
    if (s->looping) {
        s->looping = false;
        s->notice = "loop off";
        return;
    }
    int32_t row = s->doc.cursor.row;
    // The range comes from the selection, else from the markers around the cursor, else from the
    // cursor's phrase. Both ends are inclusive.
    if (s->doc.selecting) {
        DocBlock b = doc_block(&s->doc, session_columns(s));
        s->loop_row0 = b.row0;
        s->loop_row1 = b.row1;
    } else {
        const DocMarker* here = doc_marker_at(&s->doc, row);
        // A marker on the cursor's row starts the loop. With markers at 16 and 48, row 20 loops
        // 16-47; without a marker on both sides, the phrase is used.
        int32_t before = here ? row : doc_marker_beside(&s->doc, row, -1);
        int32_t after = doc_marker_beside(&s->doc, row, 1);
        if (before >= 0 && after > 0) {
            s->loop_row0 = before;
            s->loop_row1 = after - 1;
        } else {
            int64_t phrase = std::max(1, s->rows_per_phrase);
            s->loop_row0 = (int32_t)(row / phrase * phrase);
            s->loop_row1 = (int32_t)std::min<int64_t>(s->loop_row0 + phrase - 1, INT32_MAX);
        }
    }
    s->looping = true;
    // A seek still pending from an earlier loop must not hold back the first seek of this one.
    s->loop_sought = false;
    s->notice = "loop rows " + std::to_string(s->loop_row0) + "-" + std::to_string(s->loop_row1);
}

void session_keep_loop(Session* s) {
    if (!s->looping || !s->playing || !s->have_demo_row) return;
    // For a loop of 32-63, row 64 sends a seek to 32, row 65 is ignored, and a reported row 32
    // allows the next seek. Rows before the loop send nothing: the demo plays on into it.
    if (s->demo_row >= s->loop_row0 && s->demo_row <= s->loop_row1) s->loop_sought = false;
    // Rows the demo sent before it took the seek are past the end too: one seek is enough.
    if (s->demo_row <= s->loop_row1 || s->loop_sought) return;
    link_send(&s->link, editor_message_seek(s->loop_row0));
    s->loop_sought = true;
}

void session_hear_row(Session* s) {
    // The playing flag counts only while a demo is connected; without one, rows are heard whatever
    // it says.
    if (!s->has_music || !s->hear_rows || (s->link.state == LINK_CONNECTED && s->playing)) return;
    // The clock session_update is given: the steady clock, in seconds.
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    preview_row(&s->preview, s->doc.cursor.row, now);
}

// Stores copies of both corners, so session_repeat can still use the block once the selection is
// gone.
void session_mark(Session* s) {
    s->has_mark = true;
    s->mark_a = s->doc.anchor;
    s->mark_b = s->doc.cursor;
}

std::string session_ops_status(const Session* s) {
    // The step shows once it is set: the cursor staying after Enter is the default.
    std::string out = s->edit_step > 0 ? " | step " + std::to_string(s->edit_step) : "";
    if (s->looping) out += " | loop " + std::to_string(s->loop_row0) + "-" + std::to_string(s->loop_row1);
    const DocMarker* here = doc_marker_at(&s->doc, s->doc.cursor.row);
    if (here) out += " | marker " + here->name;
    return out;
}
