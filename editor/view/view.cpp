// The editor's window: grid, music column, curve, status line, dialogs, keys.
#include "editor/view/view.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/view/session_settings.h"
#include "editor/view/view_tools.h"

// The colours of the window, one place for all of them.
#define VIEW_COLOUR_BACKGROUND IM_COL32(24, 26, 30, 255)
#define VIEW_COLOUR_HEADER IM_COL32(38, 42, 50, 255)
#define VIEW_COLOUR_GROUP IM_COL32(52, 58, 72, 255)
#define VIEW_COLOUR_TEXT IM_COL32(225, 228, 235, 255)
#define VIEW_COLOUR_DIM IM_COL32(120, 126, 138, 255)
#define VIEW_COLOUR_FAINT IM_COL32(70, 74, 84, 255)
#define VIEW_COLOUR_BEAT IM_COL32(44, 48, 56, 255)
#define VIEW_COLOUR_BAR IM_COL32(76, 84, 100, 255)
#define VIEW_COLOUR_CURSOR_ROW IM_COL32(40, 50, 70, 255)
#define VIEW_COLOUR_DEMO_ROW IM_COL32(90, 50, 40, 255)
// Partly transparent: it is laid over the row bands and under the cells' text, so the beat lines
// and the cursor's row still show through.
#define VIEW_COLOUR_SELECTION IM_COL32(60, 90, 140, 110)
#define VIEW_COLOUR_CURSOR IM_COL32(250, 220, 120, 255)
#define VIEW_COLOUR_EDIT IM_COL32(70, 60, 20, 255)
#define VIEW_COLOUR_LOUDNESS IM_COL32(70, 150, 210, 255)
#define VIEW_COLOUR_BASS IM_COL32(235, 110, 60, 255)
#define VIEW_COLOUR_NOTE IM_COL32(240, 230, 140, 255)
#define VIEW_COLOUR_CURVE IM_COL32(230, 230, 240, 255)
#define VIEW_COLOUR_ERROR IM_COL32(255, 120, 100, 255)

// A key type's colour: the bar down the column and the key's dot on the curve.
static const ImU32 VIEW_TYPE_COLOURS[KEY_TYPE_COUNT] = {
    IM_COL32(140, 150, 170, 255),  // step
    IM_COL32(90, 200, 110, 255),   // linear
    IM_COL32(240, 165, 60, 255),   // smooth
    IM_COL32(225, 80, 130, 255),   // ramp
};

// Also the left margin of the curve, and the offset at which the music column starts.
#define VIEW_ROW_NUMBER_WIDTH 56.0f
#define VIEW_FOLDED_WIDTH 22.0f
#define VIEW_TYPE_BAR_WIDTH 3.0f
#define VIEW_CELL_PAD 6.0f
// Samples of the curve per row.
#define VIEW_CURVE_STEPS 4
// Keys of the help panel and of the README, in the order shown.
static const char* const VIEW_KEYS[][2] = {
    {"Arrows", "move the cursor"},
    {"Shift+arrows", "select a block"},
    {"Page Up / Page Down", "a bar up / down"},
    {"Home / End", "row 0 / the last key of the track"},
    {"Ctrl+Up / Ctrl+Down", "the previous / next key of the track"},
    {"Ctrl+Page Up / Ctrl+Page Down", "the previous / next phrase (rows per phrase: View menu)"},
    {"Ctrl+G", "go to a row (type it, Enter)"},
    {"Ctrl+T", "jump to a track by part of its name"},
    {"m", "set a named marker at the row (on a marker: rename it; an empty name removes it)"},
    {"Shift+M", "remove the marker at the row"},
    {"Alt+Page Up / Alt+Page Down", "the previous / next marker"},
    {"Ctrl+M", "the list of markers: jump to one"},
    {"0-9 - .", "type a value into the cell (any other character refuses it)"},
    {"Enter", "set the key (its type stays, else the type before, else step); then down by the edit step"},
    {"[ / ]", "edit step down / up (on the status line when above 0; 0: the cursor stays)"},
    {"Alt+Up / Alt+Down", "nudge the value (or the selection's) by 0.1; Shift: by 1; Ctrl: by 0.01"},
    {"Backspace", "take back a typed character"},
    {"Escape", "cancel typing, or end the selection"},
    {"Delete", "remove the key, or every key of the selection"},
    {"i", "cycle the type: step, linear, smooth, ramp"},
    {"Ctrl+1 / 2 / 3 / 4", "type of the key or the selection: step, linear, smooth, ramp"},
    {"Type marks", "in a key's cell: _ step, / linear, ~ smooth, ^ ramp"},
    {"Ctrl+Shift+Up / Down", "move the selection's keys a row up / down"},
    {"Insert / Shift+Insert", "insert rows at the cursor (the selection's height) in its tracks / in all"},
    {"Ctrl+Delete / Ctrl+Shift+Delete", "delete rows there: later keys move up, in its tracks / in all"},
    {"Ctrl+R", "repeat the selection to the end of its phrase; no selection: the last one, down to the cursor"},
    {"Ctrl+K", "scale the selection's values: times a factor, plus an offset"},
    {"Ctrl+J", "stretch or squeeze the selection in time by a factor"},
    {"Ctrl+B", "reverse the selection in time"},
    {"Ctrl+C / Ctrl+X / Ctrl+V", "copy, cut, paste a block at the cursor"},
    {"Ctrl+Z", "undo"},
    {"Ctrl+Shift+Z / Ctrl+Y", "redo"},
    {"Space", "play or pause the demo (paused, the cursor seeks it)"},
    {"f", "follow the demo's row while it plays, on or off"},
    {"Ctrl+L", "loop on (the selection's rows, else between the markers around the cursor, else the phrase) / off"},
    {"Ctrl+E", "the demo writes its track files"},
    {"Ctrl+Shift+E", "export the track files into a folder"},
    {"Ctrl+N / Ctrl+O", "new document / open"},
    {"Ctrl+S / Ctrl+Shift+S", "save / save as"},
    {"Ctrl+Q", "quit (asks first when changes are unsaved)"},
    {"F1", "this help (the status line names the cursor's whole track)"},
    {"Mouse", "click a cell to move there, Shift+click to select; wheel scrolls;"},
    {"", "click a group's header to fold or unfold it; drag the scrollbars"},
    {"", "drag the right edge of a track's name to resize its column"},
    {"Mouse on the curve", "drag a key up / down for its value; with Alt sideways in time (rows; Shift: beats)"},
    {"", "double click: a key on the curve"},
    {"In dialogs", "Enter confirms, Escape cancels; the letter in a button's name answers it"},
};

void view_init(ViewState* v) {
    *v = ViewState();
    v->show_curve = true;
    // Differs from the cursor's real cell, so the first grid drawn treats the cursor as moved and
    // scrolls to it.
    v->seen_cursor = {-1, -1};
}

// One column of the grid: a track, or a folded group standing for its tracks.
struct ViewColumn {
    // An index into doc.tracks, not a position among the columns: once a group is folded the two
    // differ.
    int track;              // -1: a folded group
    std::string group;
    bool starts_group;      // the first column of a run of its group
};

// Walks the tracks in document order and merges each unbroken run of a folded group into one
// column. With tracks 0 and 1 in a folded group "cam" and track 2 in an open "fx", the result is
// {-1, "cam"} and {2, "fx"}. A group whose tracks are split by others gets a column or a header
// for each run.
static std::vector<ViewColumn> view_columns(const Session* s) {
    std::vector<ViewColumn> out;
    for (size_t i = 0; i < s->doc.tracks.size(); i++) {
        std::string group = session_group(s->doc.tracks[i].name);
        bool starts = out.empty() || out.back().group != group;
        if (session_is_folded(s, group)) {
            // The run's folded column is already there, so its further tracks add nothing.
            if (!starts && out.back().track < 0) continue;
            out.push_back(ViewColumn{-1, group, true});
        } else {
            out.push_back(ViewColumn{(int)i, group, starts});
        }
    }
    return out;
}

// A folded group's header label.
static std::string view_folded_label(const ViewColumn& c) {
    return "+ " + c.group;
}

static float view_column_width(const Session* s, const ViewColumn& c) {
    // A folded group is as wide as its label, so all of it can be clicked.
    if (c.track < 0)
        return std::max(VIEW_FOLDED_WIDTH, ImGui::CalcTextSize(view_folded_label(c).c_str()).x + 2 * VIEW_CELL_PAD);
    return (float)session_column_width(s, s->doc.tracks[(size_t)c.track].name, (int)VIEW_TRACK_WIDTH);
}

// A value as a cell shows it, in at most nine characters.
static void view_format_value(double value, char* out, size_t size) {
    snprintf(out, size, "%.3f", value);
    // Three decimals are tried first: 1234.5 stays "1234.500", while 123456.789 would take ten
    // characters and becomes "1.23e+05". A huge value cut off by the buffer is longer than nine
    // too, so it is written again in the short form.
    if (strlen(out) > 9) snprintf(out, size, "%.3g", value);
}

// ---- keys ----

static void view_open_dialog(ViewState* v, ViewDialog dialog, const std::string& path) {
    v->dialog = dialog;
    // The popup itself is opened later, by view_dialogs, which takes this flag as its request.
    // ImGui ties a popup to the window and ID stack it is opened from, and this function is also
    // called from inside menus and other popups.
    v->dialog_opened = false;
    // Part of the path field's ImGui ID, so each opening gets a fresh field instead of one with
    // the text and selection of the last.
    v->dialog_serial++;
    snprintf(v->path, sizeof v->path, "%s", path.c_str());
}

// Runs what waited for unsaved changes to be dealt with.
static void view_run_pending(ViewState* v, Session* s) {
    // Taken out before it runs. Left in place, it would run again after the next successful Save
    // as, which looks at v->pending.
    ViewPending pending = v->pending;
    v->pending = VIEW_PENDING_NONE;
    switch (pending) {
    case VIEW_PENDING_CLOSE: v->quit = true; break;
    case VIEW_PENDING_OPEN: view_open_dialog(v, VIEW_DIALOG_OPEN, s->doc.path); break;
    case VIEW_PENDING_NEW: session_new(s); break;
    case VIEW_PENDING_NONE: break;
    }
}

// Asks about unsaved changes before what would lose them.
static void view_guard(ViewState* v, Session* s, ViewPending pending) {
    // Set before either branch: the dialog's answer reads it later, view_run_pending reads it at
    // once.
    v->pending = pending;
    if (session_has_unsaved(s))
        view_open_dialog(v, VIEW_DIALOG_UNSAVED, "");
    else
        view_run_pending(v, s);
}

// Does not quit by itself. v->quit is set by view_run_pending, at once when nothing is unsaved,
// otherwise after the document was saved or discarded; a cancel drops the request.
void view_request_close(ViewState* v, Session* s) {
    view_guard(v, s, VIEW_PENDING_CLOSE);
}

// The result of session_save is not needed here: a question or an error it leaves in the session
// is shown by view_dialogs.
static void view_save(ViewState* v, Session* s) {
    if (s->doc.path.empty())
        view_open_dialog(v, VIEW_DIALOG_SAVE_AS, "show.tracks");
    else
        session_save(s, "");
}

// A key with Ctrl held.
static void view_ctrl_key(ViewState* v, Session* s, int key, bool shift) {
    switch (key) {
    case GLFW_KEY_UP: session_key_jump(s, -1); break;
    case GLFW_KEY_DOWN: session_key_jump(s, 1); break;
    case GLFW_KEY_C: session_copy(s); break;
    case GLFW_KEY_X: session_cut(s); break;
    case GLFW_KEY_V: session_paste(s); break;
    case GLFW_KEY_Z: shift ? session_redo(s) : session_undo(s); break;
    case GLFW_KEY_Y: session_redo(s); break;
    case GLFW_KEY_E:
        if (shift)
            view_open_dialog(v, VIEW_DIALOG_EXPORT, ".");
        else
            session_demo_write_files(s);
        break;
    case GLFW_KEY_S:
        if (shift)
            view_open_dialog(v, VIEW_DIALOG_SAVE_AS, s->doc.path.empty() ? "show.tracks" : s->doc.path);
        else
            view_save(v, s);
        break;
    case GLFW_KEY_O: view_guard(v, s, VIEW_PENDING_OPEN); break;
    case GLFW_KEY_N: view_guard(v, s, VIEW_PENDING_NEW); break;
    case GLFW_KEY_Q: view_request_close(v, s); break;
    }
}

// One key of the grid.
static void view_key(ViewState* v, Session* s, int key, int mods) {
    // view_tools_key sees each key first, and what it takes goes no further. A combination meant
    // for it must not depend on the cases below.
    if (view_tools_key(v, s, key, mods)) return;
    bool shift = (mods & GLFW_MOD_SHIFT) != 0;
    // Returns whether or not view_ctrl_key knows the key, so an unknown Ctrl combination never
    // acts as the plain key.
    if (mods & GLFW_MOD_CONTROL) {
        view_ctrl_key(v, s, key, shift);
        return;
    }
    int32_t page = session_bar_rows(s);
    switch (key) {
    case GLFW_KEY_UP: session_move(s, 0, -1, shift); break;
    case GLFW_KEY_DOWN: session_move(s, 0, 1, shift); break;
    case GLFW_KEY_LEFT: session_move(s, -1, 0, shift); break;
    case GLFW_KEY_RIGHT: session_move(s, 1, 0, shift); break;
    case GLFW_KEY_PAGE_UP: session_move(s, 0, -page, shift); break;
    case GLFW_KEY_PAGE_DOWN: session_move(s, 0, page, shift); break;
    case GLFW_KEY_HOME: session_home(s, shift); break;
    case GLFW_KEY_END: session_end(s, shift); break;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: session_enter(s); break;
    case GLFW_KEY_ESCAPE: session_escape(s); break;
    case GLFW_KEY_BACKSPACE: session_backspace(s); break;
    case GLFW_KEY_DELETE: session_delete(s); break;
    case GLFW_KEY_SPACE: session_toggle_play(s); break;
    case GLFW_KEY_F1: v->show_help = !v->show_help; break;
    }
}

// A typed character of the grid: a value's characters, the type and follow keys.
static void view_char(Session* s, unsigned c) {
    // While a value is typed every character is part of it, or refuses it (Space is a key of its own).
    if (s->editing && c != ' ') {
        // Anything outside ASCII goes in as '?' because a cast would cut it down to another
        // character: U+0131 would arrive as 0x31, the digit 1.
        session_type(s, c < 128 ? (char)c : '?');
        return;
    }
    // Reached only when no value is being typed, or for a space. During typing, i and f belong to
    // the value and have been handed on above.
    if (c == 'i' || c == 'I')
        session_cycle_type(s);
    else if (c == 'f' || c == 'F')
        s->follow = !s->follow;
    else if (c < 128)
        session_type(s, (char)c);
}

// The input of the grid, in the order it came; stops where a dialog opens, which takes the rest.
static void view_input(ViewState* v, Session* s, const std::vector<ViewInput>& input) {
    // Declared outside the loop because it marks, after it, where the dialogs' share of the input
    // begins.
    size_t i = 0;
    for (; i < input.size(); i++) {
        // Checked before each entry, since the one just handled may have opened a dialog. With
        // nothing unsaved, Ctrl+O, "a" and Enter arriving in one frame stop the loop at index 1,
        // and the last two go to the dialog.
        if (v->dialog != VIEW_DIALOG_NONE || v->quit || v->prompt != VIEW_PROMPT_NONE ||
            s->question != SESSION_QUESTION_NONE)
            break;
        // An entry with key 0 is a typed character and carries a codepoint instead.
        if (input[i].key)
            view_key(v, s, input[i].key, input[i].mods);
        else if (s->editing || !view_tools_char(v, s, input[i].codepoint))
            view_char(s, input[i].codepoint);
    }
    // Appended, so view_frame has to empty dialog_input first; otherwise presses of earlier frames
    // would answer a dialog.
    v->dialog_input.insert(v->dialog_input.end(), input.begin() + (long)i, input.end());
}

// Takes a press of key (without Ctrl or Alt) from the dialogs' input: every
// press counts, however short, which ImGui's key state cannot tell.
static bool view_take_key(ViewState* v, int key) {
    for (auto at = v->dialog_input.begin(); at != v->dialog_input.end(); ++at) {
        // Typed characters have key 0 and so match no key asked for. Shift is allowed, which lets
        // a capital letter answer a button too.
        if (at->key != key || (at->mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT))) continue;
        // Removes a single press, so two quick Enters can answer two dialogs in turn. The erase
        // invalidates the iterator, hence the return right after it.
        v->dialog_input.erase(at);
        return true;
    }
    return false;
}

static bool view_take_enter(ViewState* v) {
    // The second call is skipped when the first finds a press, so one confirmation uses up one
    // Enter.
    return view_take_key(v, GLFW_KEY_ENTER) || view_take_key(v, GLFW_KEY_KP_ENTER);
}

// ---- the grid ----

// Keeps the cursor on screen when it moved: in the middle while it follows the demo, else just inside.
static void view_scroll_to_cursor(ViewState* v, const Session* s, const std::vector<ViewColumn>& columns, float width) {
    DocCell c = s->doc.cursor;
    // Without a cursor move nothing scrolls, which is what lets the wheel and the scrollbars leave
    // the cursor out of sight.
    if (c.track == v->seen_cursor.track && c.row == v->seen_cursor.row) return;
    v->seen_cursor = c;
    int32_t rows = std::max(1, v->visible_rows);
    // At most a quarter of the rows, so the upper and lower margins cannot meet: 5 rows allow a
    // margin of 1, and 4 or fewer allow none. If they met, one cursor row could ask for scrolling
    // both ways.
    int32_t margin = std::min(VIEW_CURSOR_MARGIN, (rows - 1) / 4);
    if (s->playing && s->follow && s->link.state == LINK_CONNECTED)
        v->top_row = std::max(0, c.row - rows / 2);
    else if (c.row < (int64_t)v->top_row + margin)
        v->top_row = std::max(0, c.row - margin);
    else if (c.row >= (int64_t)v->top_row + rows - margin)
        v->top_row = (int32_t)std::min<int64_t>((int64_t)c.row - rows + 1 + margin, (int64_t)INT32_MAX - rows + 1);
    int at = -1;
    for (size_t i = 0; i < columns.size(); i++)
        if (columns[i].track == c.track) at = (int)i;
    // The cursor's track has no column of its own, so the columns stay where they are.
    if (at < 0) return;
    if (at < v->first_column) v->first_column = at;
    for (;;) {
        float x = 0;
        for (int i = v->first_column; i <= at; i++) x += view_column_width(s, columns[(size_t)i]);
        // Columns are dropped on the left until the cursor's right edge fits the width. The second
        // test ends the loop for a column wider than the whole space, which then starts at the
        // left edge.
        if (x <= width || v->first_column >= at) break;
        v->first_column++;
    }
}

// The music column: the bass band as a bright bar (kicks stand out), the whole
// loudness as a thin one under it, and a mark per note started on the row.
static void view_music_column(const Session* s, ImDrawList* dl, float x, float y, float row_h, int32_t rows,
                              int32_t top) {
    int state = s->music.state.load();
    // The state is the gate to the column's data: until it reads ready, the data may still be in
    // the making and is not touched.
    if (state != MUSIC_COLUMN_READY) return;
    const MusicColumn& m = s->music.column;
    for (int32_t i = 0; i < rows; i++) {
        int64_t row = (int64_t)top + i;
        // Rows past the end of the music stay empty. Only loudness is measured, so bass and notes
        // must have at least as many entries.
        if (row >= (int64_t)m.loudness.size()) break;
        float y0 = y + (float)i * row_h;
        // The 16 pixels held back keep the bars off the note marks: a full bar ends at width - 14,
        // and the marks start at width - 13.
        float full = VIEW_MUSIC_WIDTH - 16.0f;
        dl->AddRectFilled(ImVec2(x + 2, y0 + row_h - 4), ImVec2(x + 2 + full * m.loudness[(size_t)row], y0 + row_h - 2),
                          VIEW_COLOUR_LOUDNESS);
        // Cubed, so a kick over a bass line stands well out of it.
        float bass = m.bass[(size_t)row];
        // A bass of 0.5 fills an eighth of the width, one of 0.9 nearly three quarters.
        dl->AddRectFilled(ImVec2(x + 2, y0 + 2), ImVec2(x + 2 + full * bass * bass * bass, y0 + row_h - 5),
                          VIEW_COLOUR_BASS);
        // There is room for three marks, so a row with five notes shows three.
        for (int n = 0; n < m.notes[(size_t)row] && n < 3; n++) {
            float nx = x + VIEW_MUSIC_WIDTH - 10.0f + (float)n * 3.0f - 3.0f;
            dl->AddRectFilled(ImVec2(nx, y0 + 3), ImVec2(nx + 2, y0 + row_h - 3), VIEW_COLOUR_NOTE);
        }
    }
}

// One track's cells: values of keys, interpolated values dimmed between them, and the type bars.
static void view_track_cells(const Session* s, int track, ImDrawList* dl, float x, float y, float row_h,
                             int32_t rows, int32_t top) {
    const DocTrack* t = &s->doc.tracks[(size_t)track];
    float width = (float)session_column_width(s, t->name, (int)VIEW_TRACK_WIDTH);
    // A view of the track whose key pointer leads into the document's own keys, so the track must
    // not be edited while it is in use.
    SyncTrack st = doc_sync_track(t);
    int32_t count = st.key_count;
    int32_t next = locate_key(&st, top);
    // A negative result means that no key is on the row, and encodes the index of the next key: -3
    // gives 2. Either way next is then the first key at or below the top row.
    if (next < 0) next = -next - 1;
    char text[32];
    for (int32_t i = 0; i < rows; i++) {
        int64_t row = (int64_t)top + i;
        if (row > INT32_MAX) break;
        while (next < count && st.keys[next].row < row) next++;
        bool on_key = next < count && st.keys[next].row == row;
        // With keys at rows 0 and 8, row 3 has next 1 and so segment 0, while row 8 is on key 1
        // and belongs to segment 1. Before the first key the segment is -1, past the last it is
        // count - 1; neither has a second key to run to.
        int32_t segment = on_key ? next : next - 1;  // the key whose segment the row is in
        float y0 = y + (float)i * row_h;
        if (segment >= 0 && segment < count - 1)
            dl->AddRectFilled(ImVec2(x + 1, y0), ImVec2(x + 1 + VIEW_TYPE_BAR_WIDTH, y0 + row_h),
                              VIEW_TYPE_COLOURS[st.keys[segment].type]);
        ImU32 colour;
        // The key itself is tested first, because the last key has a value to show although no
        // segment starts there.
        if (on_key) {
            view_format_value(st.keys[next].value, text, sizeof text);
            colour = VIEW_COLOUR_TEXT;
        } else if (segment >= 0 && segment < count - 1) {
            // Worked out from the two keys around the row, so the dimmed number follows the type
            // of the upper key.
            view_format_value(track_segment_value(&st.keys[segment], &st.keys[segment + 1], (double)row), text,
                              sizeof text);
            colour = VIEW_COLOUR_DIM;
        } else {
            snprintf(text, sizeof text, "  ---");
            colour = VIEW_COLOUR_FAINT;
        }
        dl->AddText(ImVec2(x + VIEW_CELL_PAD + 2, y0 + 1), colour, text);
        if (on_key)
            dl->AddText(ImVec2(x + width - VIEW_CELL_PAD - 6, y0 + 1), VIEW_TYPE_COLOURS[st.keys[next].type],
                        view_type_mark(st.keys[next].type));
    }
}

static void view_grid(ViewState* v, Session* s, ImVec2 p0, ImVec2 p1) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float line = ImGui::GetTextLineHeight();
    float row_h = line + 3.0f;
    float header_h = line * 2.0f + 8.0f;
    float music_w = s->has_music ? VIEW_MUSIC_WIDTH : 0.0f;
    float tracks_x = p0.x + VIEW_ROW_NUMBER_WIDTH + music_w;
    std::vector<ViewColumn> columns = view_columns(s);
    // Set before scrolling, which needs the row count, and read again by view_curve later in the
    // frame. A window too low for a single row still counts as one.
    v->visible_rows = std::max(1, (int32_t)((p1.y - p0.y - header_h) / row_h));
    view_scroll_to_cursor(v, s, columns, p1.x - tracks_x);
    // Folding a group leaves fewer columns, so the first one shown may now lie past the end.
    v->first_column = std::clamp(v->first_column, 0, std::max(0, (int)columns.size() - 1));
    int32_t rows = v->visible_rows;
    // Copied after scrolling to the cursor, so the whole grid is drawn from one top row; the
    // scrollbars and the wheel further down change v->top_row for the next drawing.
    int32_t top = v->top_row;
    float cells_y = p0.y + header_h;

    dl->AddRectFilled(p0, p1, VIEW_COLOUR_BACKGROUND);
    dl->AddRectFilled(p0, ImVec2(p1.x, cells_y), VIEW_COLOUR_HEADER);
    dl->PushClipRect(p0, p1, true);

    // Row bands: beats and bars, the cursor's row, the demo's row, the selection.
    int32_t bar = session_bar_rows(s);
    int32_t beat = std::max(1, s->rows_per_beat);
    for (int32_t i = 0; i < rows; i++) {
        int64_t row = (int64_t)top + i;
        float y0 = cells_y + (float)i * row_h;
        // Bars are tested first since a bar's row is usually a beat as well: with 16 rows to a bar
        // and 4 to a beat, row 32 gets the heavy line and row 36 the thin one.
        if (row % bar == 0)
            dl->AddLine(ImVec2(p0.x, y0), ImVec2(p1.x, y0), VIEW_COLOUR_BAR, 2.0f);
        else if (row % beat == 0)
            dl->AddLine(ImVec2(p0.x, y0), ImVec2(p1.x, y0), VIEW_COLOUR_BEAT);
        if (row == s->doc.cursor.row) dl->AddRectFilled(ImVec2(p0.x, y0), ImVec2(p1.x, y0 + row_h), VIEW_COLOUR_CURSOR_ROW);
        // Drawn after the cursor's band and opaque, so the demo's row wins where both are on one
        // row.
        if (s->have_demo_row && row == s->demo_row && s->link.state == LINK_CONNECTED)
            dl->AddRectFilled(ImVec2(p0.x, y0), ImVec2(p1.x, y0 + row_h), VIEW_COLOUR_DEMO_ROW);
        char number[16];
        snprintf(number, sizeof number, "%6lld", (long long)row);
        dl->AddText(ImVec2(p0.x + 4, y0 + 1), row % bar == 0 ? VIEW_COLOUR_TEXT : VIEW_COLOUR_DIM, number);
    }
    if (s->has_music) {
        int state = s->music.state.load();
        const char* label = state == MUSIC_COLUMN_READY ? "music" : state == MUSIC_COLUMN_WORKING ? "music..." : "no music";
        float mx = p0.x + VIEW_ROW_NUMBER_WIDTH;
        dl->AddText(ImVec2(mx + 4, p0.y + line + 6), state == MUSIC_COLUMN_FAILED ? VIEW_COLOUR_ERROR : VIEW_COLOUR_DIM,
                    label);
        view_music_column(s, dl, mx, cells_y, row_h, rows, top);
    }

    // The columns that fit, from the first one shown.
    std::vector<int> shown = session_columns(s);
    // The block's columns are positions in shown, not track indices, which is why shown_index is
    // counted alongside the loop below.
    DocBlock block = doc_block(&s->doc, shown);
    float x = tracks_x;
    ImVec2 mouse = ImGui::GetMousePos();
    // The scrollbars along the right and bottom edges take their own clicks.
    bool clicked = ImGui::IsMouseClicked(0) && ImGui::IsWindowHovered() && mouse.x >= p0.x &&
                   mouse.x < p1.x - VIEW_SCROLLBAR_WIDTH && mouse.y >= p0.y && mouse.y < p1.y - VIEW_SCROLLBAR_WIDTH;
    int shown_index = 0;
    // Catches up on the columns scrolled off to the left. Folded groups do not count: with a
    // folded group and one track out of sight, the first track drawn has index 1.
    for (int i = 0; i < v->first_column; i++)
        if (columns[(size_t)i].track >= 0) shown_index++;
    // Works on the columns gathered at the start of the frame, so a fold clicked inside the loop
    // changes the layout only when the grid is next drawn.
    for (size_t i = (size_t)v->first_column; i < columns.size() && x < p1.x; i++) {
        const ViewColumn& c = columns[i];
        float w = view_column_width(s, c);
        bool hit = clicked && mouse.x >= x && mouse.x < x + w;
        // A group scrolled partly out of sight keeps its name on its first column in sight.
        bool first_shown = i == (size_t)v->first_column;
        if ((c.starts_group || first_shown) && !c.group.empty()) {
            float end = x + w - 1;
            // Stretches the header over the rest of the group's run: columns of 80, 80 and 60
            // pixels give one header 219 wide, short of the next column by the separating line.
            // The columns past the window's edge are added too.
            for (size_t j = i + 1; j < columns.size() && !columns[j].starts_group; j++) end += view_column_width(s, columns[j]);
            dl->AddRectFilled(ImVec2(x, p0.y), ImVec2(end, p0.y + line + 4), VIEW_COLOUR_GROUP);
            std::string label = c.track < 0 ? view_folded_label(c) : "- " + c.group;
            dl->PushClipRect(ImVec2(x, p0.y), ImVec2(end, p0.y + line + 4), true);
            dl->AddText(ImVec2(x + 4, p0.y + 2), VIEW_COLOUR_TEXT, label.c_str());
            dl->PopClipRect();
        }
        if (hit && mouse.y < p0.y + line + 4) session_toggle_fold(s, c.group);
        // A folded column ends here, with no cells and without advancing shown_index.
        if (c.track < 0) {
            x += w;
            continue;
        }
        const std::string& name = s->doc.tracks[(size_t)c.track].name;
        // Drops the group and the one character after it; the full name is in the tooltip.
        std::string short_name = c.group.empty() ? name : name.substr(c.group.size() + 1);
        bool cursor_column = c.track == s->doc.cursor.track;
        dl->PushClipRect(ImVec2(x, p0.y), ImVec2(x + w - 2, p1.y), true);
        dl->AddText(ImVec2(x + VIEW_CELL_PAD, p0.y + line + 6), cursor_column ? VIEW_COLOUR_CURSOR : VIEW_COLOUR_TEXT,
                    short_name.c_str());
        if (shown_index >= block.column0 && shown_index <= block.column1 && s->doc.selecting) {
            float y0 = cells_y + (float)(std::max(block.row0, top) - top) * row_h;
            float y1 = cells_y + (float)((int64_t)std::min<int64_t>(block.row1, (int64_t)top + rows) - top + 1) * row_h;
            if (block.row1 >= top && block.row0 < (int64_t)top + rows)
                dl->AddRectFilled(ImVec2(x, y0), ImVec2(x + w, y1), VIEW_COLOUR_SELECTION);
        }
        // After the selection, so that the values are drawn over its tint, and before the cursor,
        // whose edit box has to cover the old value.
        view_track_cells(s, c.track, dl, x, cells_y, row_h, rows, top);
        if (cursor_column && s->doc.cursor.row >= top && s->doc.cursor.row < (int64_t)top + rows) {
            float y0 = cells_y + (float)(s->doc.cursor.row - top) * row_h;
            if (s->editing) {
                dl->AddRectFilled(ImVec2(x + 1, y0), ImVec2(x + w - 1, y0 + row_h), VIEW_COLOUR_EDIT);
                // The underscore stands in for a caret and is not part of the value.
                std::string typed = s->edit_text + "_";
                dl->AddText(ImVec2(x + VIEW_CELL_PAD + 2, y0 + 1), VIEW_COLOUR_CURSOR, typed.c_str());
            }
            dl->AddRect(ImVec2(x + 1, y0), ImVec2(x + w - 1, y0 + row_h), VIEW_COLOUR_CURSOR, 0.0f, 0, 2.0f);
        }
        dl->PopClipRect();
        dl->AddLine(ImVec2(x + w - 1, p0.y), ImVec2(x + w - 1, p1.y), VIEW_COLOUR_FAINT);
        // The handle covers only the line with the track's name, below the group header and above
        // the cells, so a drag there neither folds a group nor moves the cursor.
        view_tools_column_resize(s, c.track, x, x + w, p0.y + line + 4, cells_y);
        if (ImGui::IsWindowHovered() && mouse.x >= x && mouse.x < x + w && mouse.y >= p0.y && mouse.y < cells_y)
            ImGui::SetTooltip("%s", name.c_str());
        if (hit && mouse.y >= cells_y) {
            int64_t row = std::min<int64_t>((int64_t)top + (int64_t)((mouse.y - cells_y) / row_h), INT32_MAX);
            session_goto_cell(s, c.track, (int32_t)row, ImGui::GetIO().KeyShift);
        }
        x += w;
        shown_index++;
    }
    dl->AddLine(ImVec2(tracks_x - 1, p0.y), ImVec2(tracks_x - 1, p1.y), VIEW_COLOUR_BAR);
    view_tools_rows(s, dl, p0, p1, cells_y, row_h, rows, top);
    view_tools_scrollbars(v, s, p0, p1, cells_y, (int)columns.size());
    dl->PopClipRect();

    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0.0f) {
        // ImGui reports a turn upwards as positive, and up means smaller row numbers, hence the
        // minus. The cast drops fractions of a row.
        int32_t step = (int32_t)(-ImGui::GetIO().MouseWheel * VIEW_WHEEL_ROWS);
        // Leaves the cursor and seen_cursor alone, so the next frame does not scroll back to the
        // cursor.
        v->top_row = (int32_t)std::clamp<int64_t>((int64_t)v->top_row + step, 0, INT32_MAX - rows);
    }
}

// The cursor's track over the rows on screen, with its keys in their types' colours.
static void view_curve(ViewState* v, Session* s, ImVec2 p0, ImVec2 p1) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, p1, VIEW_COLOUR_HEADER);
    int track = s->doc.cursor.track;
    if (track < 0 || track >= (int)s->doc.tracks.size()) return;
    const DocTrack* t = &s->doc.tracks[(size_t)track];
    SyncTrack st = doc_sync_track(t);
    // Both numbers come from view_grid, which has to run first in the frame for the curve to cover
    // the same rows.
    int32_t rows = std::max(1, v->visible_rows);
    int32_t top = v->top_row;
    // One more than the steps, so that the curve reaches the far edge: 40 rows give 161 samples a
    // quarter of a row apart, the last one at row top + 40.
    int samples = rows * VIEW_CURVE_STEPS + 1;
    std::vector<double> at((size_t)samples);
    track_values_along(&st, top, 1.0 / VIEW_CURVE_STEPS, samples, at.data());
    std::vector<float> values(at.begin(), at.end());
    float lo = *std::min_element(values.begin(), values.end());
    float hi = *std::max_element(values.begin(), values.end());
    // A flat curve would make at_y divide by zero. Widened by a half each way, a constant 2 is
    // drawn between 1.5 and 2.5, in the middle of the panel.
    if (hi - lo < 1e-6f) {
        lo -= 0.5f;
        hi += 0.5f;
    }
    float line = ImGui::GetTextLineHeight();
    float left = p0.x + VIEW_ROW_NUMBER_WIDTH, right = p1.x - 8, top_y = p0.y + line + 8, bottom_y = p1.y - 6;
    // Maps top to the left edge and top + rows to the right one. The row is a double, so the
    // division keeps the fractions that the samples need.
    auto at_x = [&](double row) { return left + (float)((row - top) / rows) * (right - left); };
    // Screen y grows downwards, so the lowest value lies at bottom_y and the highest at top_y.
    auto at_y = [&](float value) { return bottom_y - (value - lo) / (hi - lo) * (bottom_y - top_y); };
    char label[96];
    snprintf(label, sizeof label, "%s   rows %d-%lld", t->name.c_str(), top, (long long)top + rows - 1);
    dl->AddText(ImVec2(p0.x + 6, p0.y + 4), VIEW_COLOUR_TEXT, label);
    snprintf(label, sizeof label, "%.3g", hi);
    dl->AddText(ImVec2(p0.x + 6, top_y - 2), VIEW_COLOUR_DIM, label);
    snprintf(label, sizeof label, "%.3g", lo);
    dl->AddText(ImVec2(p0.x + 6, bottom_y - line), VIEW_COLOUR_DIM, label);
    dl->AddLine(ImVec2(left, top_y), ImVec2(right, top_y), VIEW_COLOUR_FAINT);
    dl->AddLine(ImVec2(left, bottom_y), ImVec2(right, bottom_y), VIEW_COLOUR_FAINT);
    std::vector<ImVec2> points((size_t)samples);
    for (int i = 0; i < samples; i++)
        points[(size_t)i] = ImVec2(at_x(top + (double)i / VIEW_CURVE_STEPS), at_y(values[(size_t)i]));
    float cx = at_x(s->doc.cursor.row);
    dl->AddLine(ImVec2(cx, top_y), ImVec2(cx, bottom_y), VIEW_COLOUR_CURSOR_ROW, 3.0f);
    if (s->have_demo_row && s->link.state == LINK_CONNECTED && s->demo_row >= top && s->demo_row < (int64_t)top + rows) {
        float dx = at_x(s->demo_row);
        dl->AddLine(ImVec2(dx, top_y), ImVec2(dx, bottom_y), VIEW_COLOUR_DEMO_ROW, 3.0f);
    }
    dl->AddPolyline(points.data(), samples, VIEW_COLOUR_CURVE, 0, 1.5f);
    int32_t k = locate_key(&st, top);
    // The same decoding as in view_track_cells: k becomes the first key at or after the top row,
    // and the loop ends at the first key past the rows on screen.
    if (k < 0) k = -k - 1;
    for (; k < st.key_count && st.keys[k].row < (int64_t)top + rows; k++)
        dl->AddCircleFilled(ImVec2(at_x(st.keys[k].row), at_y(st.keys[k].value)), 4.0f,
                            VIEW_TYPE_COLOURS[st.keys[k].type]);
    // Last: an edit by the mouse may move the track's keys, which st points into;
    // the next frame draws what it changed.
    view_tools_curve_mouse(v, s, left, right, top_y, bottom_y, lo, hi);
}

// ---- menus, dialogs and help ----

static void view_menu(ViewState* v, Session* s) {
    // ImGui wants the matching End call only where Begin returned true; that holds for the menu
    // bar as for the menus inside it.
    if (!ImGui::BeginMainMenuBar()) return;
    if (ImGui::BeginMenu("File")) {
        if (ImGui::MenuItem("New", "Ctrl+N")) view_guard(v, s, VIEW_PENDING_NEW);
        if (ImGui::MenuItem("Open...", "Ctrl+O")) view_guard(v, s, VIEW_PENDING_OPEN);
        if (ImGui::MenuItem("Save", "Ctrl+S")) view_save(v, s);
        if (ImGui::MenuItem("Save as...", "Ctrl+Shift+S"))
            view_open_dialog(v, VIEW_DIALOG_SAVE_AS, s->doc.path.empty() ? "show.tracks" : s->doc.path);
        if (ImGui::MenuItem("Export files...", "Ctrl+Shift+E")) view_open_dialog(v, VIEW_DIALOG_EXPORT, ".");
        ImGui::Separator();
        // Only leaves a request, which view_frame turns into view_request_close at the start of
        // the next frame.
        if (ImGui::MenuItem("Quit", "Ctrl+Q")) v->close_requested = true;
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Edit")) {
        // done counts the steps of the history in force: with 5 steps and done at 3, three can be
        // undone and two redone.
        if (ImGui::MenuItem("Undo", "Ctrl+Z", false, s->doc.done > 0)) session_undo(s);
        if (ImGui::MenuItem("Redo", "Ctrl+Shift+Z", false, s->doc.done < s->doc.history.size())) session_redo(s);
        ImGui::Separator();
        if (ImGui::MenuItem("Cut", "Ctrl+X")) session_cut(s);
        if (ImGui::MenuItem("Copy", "Ctrl+C")) session_copy(s);
        if (ImGui::MenuItem("Paste", "Ctrl+V")) session_paste(s);
        if (ImGui::MenuItem("Delete", "Delete")) session_delete(s);
        if (ImGui::MenuItem("Cycle type", "i")) session_cycle_type(s);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Demo")) {
        bool connected = s->link.state == LINK_CONNECTED;
        if (ImGui::MenuItem(s->playing ? "Pause" : "Play", "Space", false, connected)) session_toggle_play(s);
        if (ImGui::MenuItem("Write track files", "Ctrl+E", false, connected)) session_demo_write_files(s);
        ImGui::MenuItem("Follow the demo's row", "f", &s->follow);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("View")) {
        ImGui::MenuItem("Curve", nullptr, &v->show_curve);
        ImGui::SetNextItemWidth(80);
        // InputInt writes straight into the session, so the number is out of range until this
        // clamp. The limits are those session_settings_apply accepts; a higher maximum here would
        // give settings that are refused when read back.
        if (ImGui::InputInt("rows per beat", &s->rows_per_beat)) s->rows_per_beat = std::clamp(s->rows_per_beat, 1, 64);
        ImGui::SetNextItemWidth(80);
        if (ImGui::InputInt("beats per bar", &s->beats_per_bar)) s->beats_per_bar = std::clamp(s->beats_per_bar, 1, 64);
        view_tools_menu(s);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Help")) {
        ImGui::MenuItem("Keys", "F1", &v->show_help);
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

// A dialog asking for a path; true when it was given.
static bool view_path_dialog(ViewState* v, const char* title, const char* prompt, const char* button) {
    // Does nothing unless view_dialogs has opened the popup of this title. The answer is true in
    // the one frame that confirms it, and the path is then in v->path for the caller to use.
    bool done = false;
    if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted(prompt);
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(480);
        // A field of its own each time the dialog opens: it starts with the whole path selected.
        ImGui::PushID(v->dialog_serial);
        bool entered = ImGui::InputText("##path", v->path, sizeof v->path,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
        ImGui::PopID();
        // The press is taken first, even when the field has reported Enter as well. With the
        // operands swapped it would stay in dialog_input and could close an error box shown later
        // in the same frame.
        entered = view_take_enter(v) || entered;
        if (ImGui::Button(button) || entered) {
            done = true;
            // Cleared before the caller acts on the path, so a dialog opened as a result is not
            // wiped out again.
            v->dialog = VIEW_DIALOG_NONE;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel") || view_take_key(v, GLFW_KEY_ESCAPE)) {
            v->dialog = VIEW_DIALOG_NONE;
            // Giving up the path also gives up the quit, open or new that was waiting for a save.
            v->pending = VIEW_PENDING_NONE;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    return done;
}

static void view_dialogs(ViewState* v, Session* s) {
    // Indexed by ViewDialog, so the order has to follow that enum. Each text must also equal the
    // title given to BeginPopupModal, as ImGui matches popups by it.
    static const char* const TITLES[] = {"", "Open", "Save as", "Export files", "Unsaved changes"};
    // Opens the popup once per request; calling OpenPopup every frame would bring it back right
    // after it was closed.
    if (v->dialog != VIEW_DIALOG_NONE && !v->dialog_opened) {
        ImGui::OpenPopup(TITLES[v->dialog]);
        v->dialog_opened = true;
    }
    if (view_path_dialog(v, "Open", "Open the tracks file:", "Open")) session_open(s, v->path);
    if (view_path_dialog(v, "Save as", "Save the document as:", "Save")) {
        // Three outcomes: saved, and what waited runs; a question was raised, and it keeps waiting
        // for the answer; failed, and it is dropped.
        if (session_save(s, v->path)) {
            if (v->pending != VIEW_PENDING_NONE) view_run_pending(v, s);
        } else if (s->question == SESSION_QUESTION_NONE) {
            v->pending = VIEW_PENDING_NONE;  // not saved: what waited for it does not happen
        }
    }
    if (view_path_dialog(v, "Export files", "Write the demo's track files (sync_*.track) into the folder:", "Export"))
        session_export_files(s, v->path);
    if (ImGui::BeginPopupModal("Unsaved changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 36);
        ImGui::TextUnformatted(session_unsaved_text(s).c_str());
        ImGui::PopTextWrapPos();
        // Keys too: s saves, d discards, Escape cancels.
        bool save = ImGui::Button("Save (s)") || view_take_key(v, GLFW_KEY_S);
        ImGui::SameLine();
        // The button stands left of || because it has to be called to be drawn; after a hit on the
        // left, the key is not looked for. The other buttons keep the same order.
        bool discard = ImGui::Button("Discard (d)") || view_take_key(v, GLFW_KEY_D);
        ImGui::SameLine();
        bool cancel = ImGui::Button("Cancel (Esc)") || view_take_key(v, GLFW_KEY_ESCAPE);
        bool answered = save || discard || cancel;
        // The pending action is kept on purpose: the Save as branch above runs it once the
        // document has a file.
        if (save && s->doc.path.empty()) {
            // Asked for a name first; what waits runs once it is saved.
            view_open_dialog(v, VIEW_DIALOG_SAVE_AS, "show.tracks");
        } else if (save) {
            if (session_save(s, ""))
                view_run_pending(v, s);
            else if (s->question == SESSION_QUESTION_NONE)
                v->pending = VIEW_PENDING_NONE;
        } else if (discard) {
            // The recovery copy goes with the document, not before: an Open cancelled keeps both.
            if (v->pending == VIEW_PENDING_CLOSE) session_remove_recovery(s);
            view_run_pending(v, s);
        } else if (cancel) {
            v->pending = VIEW_PENDING_NONE;
        }
        if (answered) {
            // Only when it is still this dialog: saving an untitled document or going on to Open
            // has already put the next one in v->dialog, and clearing that would lose it.
            if (v->dialog == VIEW_DIALOG_UNSAVED) v->dialog = VIEW_DIALOG_NONE;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Asked again in each frame while the offer stands, and there is no cancel: the user either
    // restores the copy or discards it.
    if (!s->recovery_offer.empty() && !ImGui::IsPopupOpen("Recovery copy")) ImGui::OpenPopup("Recovery copy");
    if (ImGui::BeginPopupModal("Recovery copy", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("A recovery copy of %s with changes that were never saved was found:", session_doc_name(s).c_str());
        ImGui::TextUnformatted(doc_recovery_path(&s->doc).c_str());
        if (ImGui::Button("Restore it (r)") || view_take_key(v, GLFW_KEY_R)) {
            session_restore_recovery(s);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Discard it (d)") || view_take_key(v, GLFW_KEY_D)) {
            session_discard_recovery(s);
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // A question asked while another dialog is open (the focus came back) waits for it to close.
    if (s->question != SESSION_QUESTION_NONE && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        ImGui::OpenPopup("Question");
    if (ImGui::BeginPopupModal("Question", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        bool changed = s->question == SESSION_QUESTION_CHANGED;
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 36);
        ImGui::TextUnformatted(session_question_text(s).c_str());
        ImGui::PopTextWrapPos();
        // Stays -1 until a button or key answers, so session_answer is called once per question
        // and not once per frame.
        int answer = -1;
        if (changed) {
            if (ImGui::Button("Reload it (r)") || view_take_key(v, GLFW_KEY_R)) answer = SESSION_ANSWER_RELOAD;
            ImGui::SameLine();
            if (ImGui::Button("Overwrite it (o)") || view_take_key(v, GLFW_KEY_O)) answer = SESSION_ANSWER_WRITE;
            ImGui::SameLine();
            if (ImGui::Button("Save elsewhere (e)") || view_take_key(v, GLFW_KEY_E)) answer = SESSION_ANSWER_ELSEWHERE;
        } else if (ImGui::Button("Replace it (r)") || view_take_key(v, GLFW_KEY_R)) {
            answer = SESSION_ANSWER_WRITE;
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel (Esc)") || view_take_key(v, GLFW_KEY_ESCAPE)) answer = SESSION_ANSWER_CANCEL;
        if (answer >= 0) {
            // Copied before session_answer, which works on the question this path belongs to; the
            // Save as dialog may need it afterwards.
            std::string path = s->question_path;
            bool saved = session_answer(s, (SessionAnswer)answer);
            ImGui::CloseCurrentPopup();
            // A successful save lets the waiting action run. Choosing to save elsewhere keeps it
            // waiting for the Save as dialog, and any other answer that did not save drops it, so
            // a cancelled question never leads to a quit.
            if (saved && v->pending != VIEW_PENDING_NONE)
                view_run_pending(v, s);
            else if (answer == SESSION_ANSWER_ELSEWHERE)
                view_open_dialog(v, VIEW_DIALOG_SAVE_AS, path);
            else if (!saved)
                v->pending = VIEW_PENDING_NONE;
        }
        ImGui::EndPopup();
    }
    if (!s->error.empty() && !ImGui::IsPopupOpen("Error")) ImGui::OpenPopup("Error");
    if (ImGui::BeginPopupModal("Error", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PushStyleColor(ImGuiCol_Text, VIEW_COLOUR_ERROR);
        ImGui::TextUnformatted(s->error.c_str());
        ImGui::PopStyleColor();
        // Only a press made while it shows: the Enter that confirmed a dialog does not close it unseen.
        if (ImGui::Button("OK") || view_take_enter(v) || view_take_key(v, GLFW_KEY_ESCAPE)) {
            // Emptying the text is what ends the message: while it holds anything, the popup is
            // opened again.
            s->error.clear();
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

static void view_help(ViewState* v) {
    if (!v->show_help) return;
    ImGui::SetNextWindowSize(ImVec2(760, 0), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Keys (F1)", &v->show_help, ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::BeginTable("keys", 2, ImGuiTableFlags_RowBg)) {
            // The keys as wide as the longest; the descriptions wrap in what is left.
            ImGui::TableSetupColumn("key", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("what", ImGuiTableColumnFlags_WidthStretch);
            for (const auto& k : VIEW_KEYS) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(k[0]);
                ImGui::TableNextColumn();
                ImGui::TextWrapped("%s", k[1]);
            }
            ImGui::EndTable();
        }
    }
    // Unlike the table above, a window needs its End even when Begin returned false.
    ImGui::End();
}

void view_frame(ViewState* v, Session* s, const std::vector<ViewInput>& input) {
    if (v->close_requested) {
        v->close_requested = false;
        view_request_close(v, s);
    }
    view_menu(v, s);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    // Looked up before the grid gets its input, so a menu or dialog already open at this point
    // keeps the keys from reaching the cells.
    bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    v->dialog_input.clear();
    // WantTextInput is set while a text field has the focus, so digits typed into the View menu do
    // not land in the grid.
    if (!popup && !ImGui::GetIO().WantTextInput)
        view_input(v, s, input);
    else
        v->dialog_input = input;

    float line = ImGui::GetTextLineHeight();
    ImVec2 p0 = vp->WorkPos, p1 = ImVec2(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y);
    float status_y = p1.y - line - 6.0f;
    float grid_bottom = v->show_curve ? status_y - VIEW_CURVE_HEIGHT : status_y;
    // The grid comes before the curve, which reads the top row and row count settled here, and
    // after the input, so a key's effect is drawn in the same frame.
    view_grid(v, s, p0, ImVec2(p1.x, grid_bottom));
    if (v->show_curve) view_curve(v, s, ImVec2(p0.x, grid_bottom), ImVec2(p1.x, status_y));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(p0.x, status_y), p1, VIEW_COLOUR_GROUP);
    std::string status = session_status(s);
    if (!s->notice.empty()) status += "  -  " + s->notice;
    dl->AddText(ImVec2(p0.x + 6, status_y + 3), VIEW_COLOUR_TEXT, status.c_str());
    ImGui::End();
    // Popped before the dialogs are drawn; otherwise they would have no padding and square corners
    // as well.
    ImGui::PopStyleVar(2);
    view_dialogs(v, s);
    // Gets the frame's whole input, not the part left over in dialog_input.
    view_tools_prompts(v, s, input);
    view_help(v);
}

// ---- when to draw ----

// What the window shows of the session, to tell when it changed.
static void view_pacer_look(ViewPacer* p, const Session* s, bool* changed) {
    // Starts as a copy so that the pacing fields (want, settle, last_frame, frames) survive when
    // now is written back. A value added to the snapshot needs its own comparison below, or a
    // change in it goes unnoticed.
    ViewPacer now = *p;
    now.revision = s->doc.revision;
    now.link_state = (int)s->link.state;
    now.music_state = s->music.state.load();
    now.demo_row = s->demo_row;
    now.have_demo_row = s->have_demo_row;
    now.playing = s->playing;
    now.cursor = s->doc.cursor;
    now.editing = s->editing;
    now.question = (int)s->question;
    // Only whether there is an error is kept, not its text.
    now.has_error = !s->error.empty();
    now.notice = s->notice;
    *changed = now.revision != p->revision || now.link_state != p->link_state || now.music_state != p->music_state ||
               now.demo_row != p->demo_row || now.have_demo_row != p->have_demo_row || now.playing != p->playing ||
               now.cursor.track != p->cursor.track || now.cursor.row != p->cursor.row || now.editing != p->editing ||
               now.question != p->question || now.has_error != p->has_error || now.notice != p->notice;
    *p = now;
}

void view_pacer_init(ViewPacer* p) {
    *p = ViewPacer();
    p->want = true;
    p->settle = VIEW_SETTLE_FRAMES;
    // Far enough in the past for the first frame to be due at once.
    p->last_frame = -1e9;
}

// Tells the main loop whether to draw now and, through wait, how long it may sleep before asking
// again. A true answer already counts the frame as drawn, so the caller has to draw it.
bool view_pacer_step(ViewPacer* p, const Session* s, bool input, double now, double* wait) {
    bool changed;
    view_pacer_look(p, s, &changed);
    // ImGui may need several frames to work through one input, for example to open and lay out a
    // popup, so a few are granted after each.
    if (input) p->settle = VIEW_SETTLE_FRAMES;
    // The snapshot has already been renewed, so a change is reported only once. want holds on to
    // it until a frame is drawn, even if the frame limit refuses one now.
    if (changed) p->want = true;
    bool due = p->want || p->settle > 0;
    // Rows come while the demo plays: the link is looked at every frame; else a few times a second.
    *wait = s->link.state == LINK_CONNECTED && s->playing ? VIEW_FRAME_SECONDS : VIEW_IDLE_POLL_SECONDS;
    if (!due) return false;
    // Limits the frame rate: with a frame time of 0.016, a last frame at 10.000 and a call at
    // 10.004, the answer is no and the wait is at most 0.012.
    double next = p->last_frame + VIEW_FRAME_SECONDS;
    if (now < next) {
        *wait = std::min(*wait, next - now);
        return false;
    }
    p->want = false;
    if (p->settle > 0) p->settle--;
    p->last_frame = now;
    p->frames++;
    // More settling frames are still owed, so the idle wait would be too long.
    if (p->settle > 0) *wait = std::min(*wait, VIEW_FRAME_SECONDS);
    return true;
}
