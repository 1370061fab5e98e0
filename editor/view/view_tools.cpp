// The window's part of the authoring commands: keys, prompts, markers, loop,
// type marks, scrollbars and the curve's mouse editing.
#include "editor/view/view_tools.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/document/operations.h"
#include "editor/view/session_ops.h"
#include "editor/view/session_settings.h"

#define VIEW_COLOUR_MARKER IM_COL32(120, 220, 200, 255)
// The marker's colour at a low alpha, so the band over the looped rows stays see-through.
#define VIEW_COLOUR_LOOP IM_COL32(120, 220, 200, 60)
#define VIEW_COLOUR_SCROLL IM_COL32(90, 96, 110, 200)
#define VIEW_COLOUR_SCROLL_TRACK IM_COL32(34, 36, 42, 200)
// How near a key's dot the mouse must be to take it, in pixels.
#define VIEW_GRAB_RADIUS 7.0f

// Indexed by KeyType, so the order must follow that enum: type 2 is shown as "~".
static const char* const VIEW_TYPE_MARKS[KEY_TYPE_COUNT] = {"_", "/", "~", "^"};

// The drag of a key on the curve: one undo step, redone as the mouse moves.
static struct {
    // Set by a click on a key's dot and cleared once the button is up; while set, the mouse is
    // followed even outside the curve.
    bool dragging;
    int track;
    TrackKey start;        // the key as it was when the drag began
    // The mouse at the click. Each frame measures the whole movement from here, not from the last
    // frame, so rounding never adds up.
    float start_x, start_y;
    float value_per_pixel; // the curve's scale when the drag began: it may change while dragging
    bool applied;          // the drag's step is the last of the history
    int32_t row;           // where the key is now
    float value;
    bool resizing;         // a column's edge is being dragged
    // Kept as a name because view_tools_column_resize is called for one column at a time and finds
    // its own drag by comparing names.
    std::string resized;   // the track whose column it is
    float resize_left;     // the column's left edge
} _view_tools;

// A value outside the enum gives "?" instead of reading past the table.
const char* view_type_mark(KeyType type) {
    return type >= 0 && type < KEY_TYPE_COUNT ? VIEW_TYPE_MARKS[type] : "?";
}

// Opens a prompt with its field holding text.
static void view_prompt_open(ViewState* v, ViewPrompt prompt, const std::string& text) {
    // Only the request is stored here. With prompt_opened false, the next call of
    // view_tools_prompts opens the popup itself. Text longer than the field is cut to fit,
    // terminator included.
    v->prompt = prompt;
    v->prompt_opened = false;
    snprintf(v->prompt_text, sizeof v->prompt_text, "%s", text.c_str());
}

// Returns true when the key was used up and false to leave it to the caller. Alt is tested before
// Ctrl, so Ctrl+Alt+Up is a fine nudge and never reaches the block move below.
bool view_tools_key(ViewState* v, Session* s, int key, int mods) {
    bool shift = (mods & GLFW_MOD_SHIFT) != 0, ctrl = (mods & GLFW_MOD_CONTROL) != 0, alt = (mods & GLFW_MOD_ALT) != 0;
    if (alt && (key == GLFW_KEY_UP || key == GLFW_KEY_DOWN)) {
        // Ctrl wins when Shift is held as well.
        double step = ctrl ? SESSION_NUDGE_FINE : shift ? SESSION_NUDGE_COARSE : SESSION_NUDGE;
        session_nudge(s, key == GLFW_KEY_UP ? step : -step);
        return true;
    }
    if (alt && (key == GLFW_KEY_PAGE_UP || key == GLFW_KEY_PAGE_DOWN)) {
        session_marker_jump(s, key == GLFW_KEY_PAGE_UP ? -1 : 1);
        return true;
    }
    // Past this point Alt is known to be up, so the tests below need not ask about it.
    if (alt) return false;
    if (!ctrl) {
        if (key == GLFW_KEY_INSERT) {
            session_insert_rows(s, shift);
            return true;
        }
        return false;
    }
    // GLFW numbers its digit keys consecutively, so the distance from the 1 key is the type:
    // Ctrl+1 gives type 0, Ctrl+3 gives type 2.
    if (key >= GLFW_KEY_1 && key < GLFW_KEY_1 + KEY_TYPE_COUNT) {
        session_set_type(s, (KeyType)(key - GLFW_KEY_1));
        return true;
    }
    switch (key) {
    case GLFW_KEY_PAGE_UP: session_phrase_jump(s, -1, shift); return true;
    case GLFW_KEY_PAGE_DOWN: session_phrase_jump(s, 1, shift); return true;
    case GLFW_KEY_UP:
    case GLFW_KEY_DOWN:
        // Ctrl with an arrow but without Shift is not used here and goes back to the caller.
        if (!shift) return false;
        session_move_block(s, key == GLFW_KEY_UP ? -1 : 1);
        return true;
    case GLFW_KEY_DELETE: session_delete_rows(s, shift); return true;
    // Starts from the cursor's row. The field selects all its text on focus, so typing a number
    // replaces it.
    case GLFW_KEY_G: view_prompt_open(v, VIEW_PROMPT_GOTO_ROW, std::to_string(s->doc.cursor.row)); return true;
    case GLFW_KEY_T: view_prompt_open(v, VIEW_PROMPT_TRACK, ""); return true;
    case GLFW_KEY_M: view_prompt_open(v, VIEW_PROMPT_MARKER_LIST, ""); return true;
    // Factor 1 and offset 0 leave values as they are, so confirming the default changes no value.
    case GLFW_KEY_K: view_prompt_open(v, VIEW_PROMPT_SCALE, "1 0"); return true;
    case GLFW_KEY_J: view_prompt_open(v, VIEW_PROMPT_STRETCH, "2"); return true;
    case GLFW_KEY_B: session_reverse(s); return true;
    case GLFW_KEY_R: session_repeat(s); return true;
    case GLFW_KEY_L: session_toggle_loop(s); return true;
    }
    return false;
}

bool view_tools_char(ViewState* v, Session* s, unsigned c) {
    // While a value is typed, its characters are the typing's.
    if (s->editing) return false;
    switch (c) {
    case 'm': {
        // A marker already on this row offers its name for editing; clearing the field and
        // confirming removes the marker.
        const DocMarker* there = doc_marker_at(&s->doc, s->doc.cursor.row);
        view_prompt_open(v, VIEW_PROMPT_MARKER, there ? there->name : "");
        return true;
    }
    case 'M': session_remove_marker(s); return true;
    case '[': session_change_edit_step(s, -1); return true;
    case ']': session_change_edit_step(s, 1); return true;
    }
    return false;
}

// ---- prompts ----

// A list of choices under a prompt's field: a click takes one; true when one was taken, in *chosen.
static bool view_prompt_list(const std::vector<std::string>& labels, int* chosen) {
    // *chosen is written only on a click, so the caller's initial value stands otherwise.
    bool taken = false;
    // The box grows by 20 pixels a label up to 240: 5 labels take 124 pixels, and from 11 labels
    // on the list scrolls instead.
    ImGui::BeginChild("##choices", ImVec2(420, std::min(240.0f, 24.0f + 20.0f * (float)labels.size())), true);
    for (size_t i = 0; i < labels.size(); i++) {
        // The first label is drawn as selected because it is the one Enter takes.
        if (ImGui::Selectable(labels[i].c_str(), i == 0)) {
            *chosen = (int)i;
            taken = true;
        }
    }
    ImGui::EndChild();
    return taken;
}

// True when the input holds a press of one of two keys.
static bool view_pressed(const std::vector<ViewInput>& input, int key, int other) {
    // Modifiers are ignored. Typed characters carry key 0 and so match neither key.
    for (const ViewInput& in : input)
        if (in.key == key || in.key == other) return true;
    return false;
}

// Runs once a frame while a prompt is open: it opens the popup, draws the field and any list of
// matches, then acts on the answer. The matches are rebuilt from the text each frame, so the index
// chosen always refers to the list just drawn.
void view_tools_prompts(ViewState* v, Session* s, const std::vector<ViewInput>& input) {
    // Both tables are indexed by ViewPrompt and must keep its order. The title is also the popup's
    // ImGui identifier, so OpenPopup and BeginPopupModal must be given the same string.
    static const char* const TITLES[VIEW_PROMPT_COUNT] = {"",       "Go to row",     "Jump to track",  "Marker",
                                                          "Markers", "Scale values", "Stretch in time"};
    static const char* const ASKS[VIEW_PROMPT_COUNT] = {
        "",
        "Row:",
        "Part of the track's name (Enter: the first match):",
        "The marker's name (empty removes it):",
        "Part of the marker's name (Enter: the first match):",
        "Times a factor, plus an offset (FACTOR OFFSET):",
        "Factor (2: twice as long, 0.5: half):"};
    // Also keeps the index into the two tables within range.
    if (v->prompt <= VIEW_PROMPT_NONE || v->prompt >= VIEW_PROMPT_COUNT) return;
    const char* title = TITLES[v->prompt];
    if (!v->prompt_opened) {
        ImGui::OpenPopup(title);
        v->prompt_opened = true;
    }
    // False means that ImGui no longer shows the popup, so the prompt is forgotten too. EndPopup
    // must not be called on this path.
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        v->prompt = VIEW_PROMPT_NONE;
        return;
    }
    ImGui::TextUnformatted(ASKS[v->prompt]);
    // Gives the focus to the next widget, so it has to come before the InputText.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(420);
    bool entered = ImGui::InputText("##prompt", v->prompt_text, sizeof v->prompt_text,
                                    ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
    // The frame that opened the prompt brought the key that opened it, not an answer.
    bool fresh = ImGui::IsWindowAppearing();
    // Enter may be reported by the field, by the input list or by both; merging them in one flag
    // runs the action once.
    entered = entered || (!fresh && view_pressed(input, GLFW_KEY_ENTER, GLFW_KEY_KP_ENTER));
    std::string text = v->prompt_text;
    bool done = entered;
    // The lists of tracks and markers that match what is typed; the first is taken on Enter.
    std::vector<int> tracks;
    // Filled in step with labels, so a label's index also finds its row.
    std::vector<int32_t> rows;
    std::vector<std::string> labels;
    if (v->prompt == VIEW_PROMPT_TRACK) {
        tracks = session_find_tracks(s, text);
        for (int t : tracks) labels.push_back(s->doc.tracks[(size_t)t].name);
    } else if (v->prompt == VIEW_PROMPT_MARKER_LIST) {
        for (const DocMarker& m : s->doc.markers) {
            // Lowercase copies of both make the search ignore case; an empty field matches each
            // marker, so the list starts out complete.
            std::string name = m.name, wanted = text;
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
            if (name.find(wanted) == std::string::npos) continue;
            rows.push_back(m.row);
            labels.push_back(std::to_string(m.row) + "  " + m.name);
        }
    }
    // Stays 0 unless a label is clicked, which is how Enter and OK take the first match.
    int chosen = 0;
    if ((v->prompt == VIEW_PROMPT_TRACK || v->prompt == VIEW_PROMPT_MARKER_LIST) && view_prompt_list(labels, &chosen))
        done = true;
    if (ImGui::Button("OK")) done = true;
    ImGui::SameLine();
    bool cancel = ImGui::Button("Cancel") || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
                  (!fresh && view_pressed(input, GLFW_KEY_ESCAPE, GLFW_KEY_ESCAPE));
    if (done) {
        switch (v->prompt) {
        // The result replaces done: when the session turns the text down, the prompt stays open
        // with the text still there to correct. The track and marker cases leave done set and
        // close even without a match, leaving a notice.
        case VIEW_PROMPT_GOTO_ROW: done = session_goto_typed_row(s, text); break;
        case VIEW_PROMPT_TRACK:
            if (!tracks.empty()) session_goto_track(s, tracks[(size_t)chosen]);
            else s->notice = "no track's name holds '" + text + "'";
            break;
        case VIEW_PROMPT_MARKER:
            if (text.empty()) session_remove_marker(s);
            else session_set_marker(s, text);
            break;
        case VIEW_PROMPT_MARKER_LIST:
            if (!rows.empty()) session_goto_row(s, rows[(size_t)chosen], false);
            else s->notice = s->doc.markers.empty() ? "no markers yet: m sets one" : "no marker's name holds '" + text + "'";
            break;
        case VIEW_PROMPT_SCALE: done = session_scale(s, text); break;
        case VIEW_PROMPT_STRETCH: done = session_stretch(s, text); break;
        }
    }
    if (done || cancel) {
        v->prompt = VIEW_PROMPT_NONE;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// ---- the grid ----

void view_tools_rows(const Session* s, ImDrawList* dl, ImVec2 p0, ImVec2 p1, float cells_y, float row_h, int32_t rows,
                     int32_t top) {
    // 64-bit, since top + rows may pass the largest int32_t near the end of the row range.
    int64_t bottom = (int64_t)top + rows;
    // Both loop rows are inclusive, hence the + 1 for the lower edge. The band is clipped to the
    // screen: with rows 100 to 139 shown and a loop over 96 to 111, it covers the first 12 rows.
    if (s->looping && s->loop_row1 >= top && s->loop_row0 < bottom) {
        float y0 = cells_y + (float)(std::max(s->loop_row0, top) - top) * row_h;
        float y1 = cells_y + (float)(std::min<int64_t>(s->loop_row1 + 1, bottom) - top) * row_h;
        dl->AddRectFilled(ImVec2(p0.x, y0), ImVec2(p0.x + 6, y1), VIEW_COLOUR_MARKER);
        dl->AddRectFilled(ImVec2(p0.x + 6, y0), ImVec2(p1.x, y1), VIEW_COLOUR_LOOP);
    }
    // The binary search needs the markers sorted by row; the walk then stops at the first one
    // below the screen.
    auto first = std::lower_bound(s->doc.markers.begin(), s->doc.markers.end(), top,
                                  [](const DocMarker& m, int32_t r) { return m.row < r; });
    for (auto m = first; m != s->doc.markers.end() && m->row < bottom; m++) {
        float y = cells_y + (float)(m->row - top) * row_h;
        dl->AddLine(ImVec2(p0.x, y), ImVec2(p1.x, y), VIEW_COLOUR_MARKER, 2.0f);
        ImVec2 size = ImGui::CalcTextSize(m->name.c_str());
        float x = p1.x - size.x - VIEW_SCROLLBAR_WIDTH - 8;
        // The draw list paints in order, so the label's background has to come before its text.
        dl->AddRectFilled(ImVec2(x - 4, y), ImVec2(x + size.x + 4, y + size.y + 2), VIEW_COLOUR_MARKER);
        dl->AddText(ImVec2(x, y + 1), IM_COL32(20, 30, 30, 255), m->name.c_str());
    }
}

// The last row worth scrolling to: past the last key, marker and the cursor, by a screen.
static int64_t view_content_rows(const ViewState* v, const Session* s) {
    // Starting from the cursor and the top row keeps the present view inside the range even when
    // it lies far past the last key. Taking back() as the last key or marker relies on both lists
    // being sorted by row.
    int64_t last = std::max(s->doc.cursor.row, v->top_row);
    for (const DocTrack& t : s->doc.tracks)
        if (!t.keys.empty()) last = std::max<int64_t>(last, t.keys.back().row);
    if (!s->doc.markers.empty()) last = std::max<int64_t>(last, s->doc.markers.back().row);
    // Rows run from 0 to INT32_MAX, so their number is at most INT32_MAX + 1. With the last key at
    // row 1000 and 40 rows visible the result is 1040, which lets row 1000 scroll to the top.
    return std::min<int64_t>(last + v->visible_rows, (int64_t)INT32_MAX + 1);
}

void view_tools_scrollbars(ViewState* v, const Session* s, ImVec2 p0, ImVec2 p1, float cells_y, int column_count) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 mouse = ImGui::GetMousePos();
    bool down = ImGui::IsMouseDown(0) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // Vertical: the rows from 0 to past the last key.
    float x0 = p1.x - VIEW_SCROLLBAR_WIDTH, y0 = cells_y, y1 = p1.y - VIEW_SCROLLBAR_WIDTH;
    double total = (double)view_content_rows(v, s);
    float length = y1 - y0;
    // The thumb takes the share of the rows that is visible, but at least 16 pixels so it can
    // still be seen in a long document.
    float thumb = std::max(16.0f, length * (float)std::min(1.0, v->visible_rows / total));
    // The thumb travels length - thumb pixels while top_row goes from 0 to total - visible_rows;
    // the lower bound of 1 avoids dividing by zero when all the rows fit.
    float at = y0 + (length - thumb) * (float)std::min(1.0, v->top_row / std::max(1.0, total - v->visible_rows));
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(p1.x, y1), VIEW_COLOUR_SCROLL_TRACK);
    dl->AddRectFilled(ImVec2(x0 + 2, at), ImVec2(p1.x - 2, at + thumb), VIEW_COLOUR_SCROLL, 3.0f);
    if (down && mouse.x >= x0 && mouse.x < p1.x && mouse.y >= y0 && mouse.y < y1) {
        // The inverse of the thumb's placing, with its middle put under the mouse. On a bar of 500
        // pixels with a thumb of 20, the mouse 250 pixels down gives 240 / 480 = 0.5, so 1040 rows
        // with 40 visible scroll to row 500.
        double fraction = std::clamp((double)(mouse.y - y0 - thumb / 2) / std::max(1.0f, length - thumb), 0.0, 1.0);
        // The upper limit keeps top_row + visible_rows within int32_t.
        v->top_row = (int32_t)std::clamp<double>(std::floor(fraction * (total - v->visible_rows)), 0, INT32_MAX - v->visible_rows);
    }
    // Horizontal: the columns.
    if (column_count <= 1) return;
    float hx0 = p0.x + 56.0f, hy0 = p1.y - VIEW_SCROLLBAR_WIDTH, hx1 = x0;
    float width = hx1 - hx0;
    // The thumb stands for one column, whatever the columns' widths. With 5 columns on 400 pixels
    // it is 80 wide and moves 80 pixels for each column.
    float hthumb = std::max(16.0f, width / (float)column_count);
    float hat = hx0 + (width - hthumb) * (float)v->first_column / (float)(column_count - 1);
    dl->AddRectFilled(ImVec2(hx0, hy0), ImVec2(hx1, p1.y), VIEW_COLOUR_SCROLL_TRACK);
    dl->AddRectFilled(ImVec2(hat, hy0 + 2), ImVec2(hat + hthumb, p1.y - 2), VIEW_COLOUR_SCROLL, 3.0f);
    if (down && mouse.y >= hy0 && mouse.y < p1.y && mouse.x >= hx0 && mouse.x < hx1) {
        float fraction = std::clamp((mouse.x - hx0 - hthumb / 2) / std::max(1.0f, width - hthumb), 0.0f, 1.0f);
        v->first_column = (int)std::lround(fraction * (float)(column_count - 1));
    }
}

// ---- the curve ----

// Puts the dragged key where the mouse says: the drag's last step taken back, and one step made anew.
static void view_drag_to(Session* s, int32_t row, float value) {
    if (row == _view_tools.row && value == _view_tools.value && _view_tools.applied) return;
    Document* doc = &s->doc;
    // Going back to the state before the drag keeps the history at one step, and brings back a key
    // the drag had covered: moving from row 10 over a key at 12 and on to 14 leaves the one at 12
    // intact.
    if (_view_tools.applied) doc_undo(doc);
    _view_tools.applied = false;
    const DocTrack* t = &doc->tracks[(size_t)_view_tools.track];
    std::vector<KeyChange> changes;
    TrackKey moved = _view_tools.start;
    moved.row = row;
    moved.value = value;
    // A move to another row takes two changes: the key leaves its old row here and is put on the
    // new one below.
    if (row != _view_tools.start.row)
        changes.push_back(KeyChange{_view_tools.track, true, false, _view_tools.start, TrackKey{_view_tools.start.row, 0, KEY_TYPE_STEP}});
    // On the starting row this finds the dragged key itself, making a plain change of value. On
    // another row it is the key about to be replaced, recorded as the old one so that undo can
    // restore it.
    const TrackKey* under = doc_key_at(t, row);
    changes.push_back(KeyChange{_view_tools.track, under != nullptr, true, under ? *under : moved, moved});
    // Both changes go into one doc_apply, so the single doc_undo above takes them back together.
    _view_tools.applied = doc_apply(doc, std::move(changes));
    _view_tools.row = row;
    _view_tools.value = value;
}

// Called each frame with the curve's rectangle and the values lo and hi at its bottom and top
// edges. A running drag is served first; otherwise a double click on free space adds a key, and a
// click on a dot selects it and starts a drag.
void view_tools_curve_mouse(ViewState* v, Session* s, float left, float right, float top_y, float bottom_y, float lo,
                            float hi) {
    int track = s->doc.cursor.track;
    if (track < 0 || track >= (int)s->doc.tracks.size() || right <= left) return;
    const ImGuiIO& io = ImGui::GetIO();
    ImVec2 mouse = ImGui::GetMousePos();
    int32_t rows = std::max(1, v->visible_rows);
    double rows_per_pixel = (double)rows / (right - left);
    auto row_at = [&](float x) { return (double)v->top_row + (x - left) * rows_per_pixel; };
    // A key's dot reaches a little past the curve's edges: so does the mouse that takes it.
    bool inside = mouse.x >= left - VIEW_GRAB_RADIUS && mouse.x <= right + VIEW_GRAB_RADIUS &&
                  mouse.y >= top_y - VIEW_GRAB_RADIUS && mouse.y <= bottom_y + VIEW_GRAB_RADIUS && ImGui::IsWindowHovered();
    // Handled before the test of inside, so a drag goes on when the mouse leaves the curve.
    if (_view_tools.dragging) {
        if (!ImGui::IsMouseDown(0)) {
            // The step applied last simply stays in the history as the drag's result.
            _view_tools.dragging = false;
            return;
        }
        // Rounded to the decimal place a pixel stands for: a drag gives 0.555, not 0.5551186.
        double grain = std::pow(10.0, std::floor(std::log10(std::max(1e-30f, _view_tools.value_per_pixel))));
        // Screen y grows downwards, so moving the mouse up must raise the value.
        double raw = _view_tools.start.value - (mouse.y - _view_tools.start_y) * (double)_view_tools.value_per_pixel;
        float value = (float)(std::round(raw / grain) * grain);
        // Without Alt the key keeps its row and only its value follows; letting go of Alt during
        // the drag returns it to the starting row.
        int64_t row = _view_tools.start.row;
        if (io.KeyAlt) {
            double moved = (mouse.x - _view_tools.start_x) * rows_per_pixel;
            // Shift snaps to whole beats counted from row 0, not from the key's start. With 8 rows
            // per beat, a key from row 10 moved by 3.2 rows is at 13.2, which rounds to 2 beats,
            // row 16.
            int64_t snap = io.KeyShift ? std::max(1, s->rows_per_beat) : 1;
            row = (int64_t)std::llround((_view_tools.start.row + moved) / (double)snap) * snap;
            row = std::clamp<int64_t>(row, 0, INT32_MAX);
        }
        if (std::isfinite(value)) view_drag_to(s, (int32_t)row, value);
        return;
    }
    if (!inside) return;
    const DocTrack* t = &s->doc.tracks[(size_t)track];
    SyncTrack st = doc_sync_track(t);
    auto x_of = [&](int32_t row) { return left + (float)((row - (double)v->top_row) / rows_per_pixel); };
    auto y_of = [&](float value) { return bottom_y - (value - lo) / (hi - lo) * (bottom_y - top_y); };
    // The key nearest the mouse, among those on screen.
    int32_t k = locate_key(&st, v->top_row);
    if (k < 0) k = -k - 1;
    const TrackKey* near = nullptr;
    float best = VIEW_GRAB_RADIUS;
    for (; k < st.key_count && st.keys[k].row < (int64_t)v->top_row + rows; k++) {
        // Measured in pixels on both axes, so the reach is a circle around the dot whatever the
        // zoom; of two equally near keys the later one wins.
        float d = std::hypot(x_of(st.keys[k].row) - mouse.x, y_of(st.keys[k].value) - mouse.y);
        if (d <= best) {
            best = d;
            near = &st.keys[k];
        }
    }
    if (ImGui::IsMouseDoubleClicked(0) && !near) {
        int32_t row = (int32_t)std::clamp<double>(std::floor(row_at(mouse.x) + 0.5), 0, INT32_MAX);
        // Read before the cursor moves: a value being typed is set by the move,
        // which may move the keys st points into.
        float value = (float)track_value_at(&st, row);
        // Must precede doc_set_value, which takes no cell of its own and writes at the cursor. The
        // value is the curve's own at that row, so the new key starts on the curve.
        session_goto_cell(s, track, row, false);
        doc_set_value(&s->doc, value);
        return;
    }
    if (ImGui::IsMouseClicked(0) && near) {
        // A copy, because moving the cursor can commit a typed value and shift the keys that near
        // points into.
        TrackKey grabbed = *near;
        session_goto_cell(s, track, grabbed.row, false);
        _view_tools.dragging = true;
        _view_tools.track = track;
        _view_tools.start = grabbed;
        _view_tools.start_x = mouse.x;
        _view_tools.start_y = mouse.y;
        _view_tools.value_per_pixel = (hi - lo) / std::max(1.0f, bottom_y - top_y);
        // Nothing is changed by the click itself; the first step is made when a later frame finds
        // the button still down.
        _view_tools.applied = false;
        _view_tools.row = grabbed.row;
        _view_tools.value = grabbed.value;
    }
}

// Called for each column with its edges. The drag starts within 4 pixels of the right edge, and
// the width is then the mouse's distance from the left edge stored at the click.
void view_tools_column_resize(Session* s, int track, float left, float right, float top, float bottom) {
    const std::string& name = s->doc.tracks[(size_t)track].name;
    ImVec2 mouse = ImGui::GetMousePos();
    if (_view_tools.resizing && _view_tools.resized == name) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (!ImGui::IsMouseDown(0))
            _view_tools.resizing = false;
        else
            session_set_column_width(s, name, (int)std::lround(mouse.x - _view_tools.resize_left));
        return;
    }
    bool on_edge = std::fabs(mouse.x - right) <= 4.0f && mouse.y >= top && mouse.y < bottom && ImGui::IsWindowHovered();
    // While one column is being resized, the edges of the others do not react.
    if (!on_edge || _view_tools.resizing) return;
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsMouseClicked(0)) {
        _view_tools.resizing = true;
        _view_tools.resized = name;
        _view_tools.resize_left = left;
    }
}

void view_tools_menu(Session* s) {
    ImGui::SetNextItemWidth(80);
    // InputInt writes whatever was typed straight into the session, so the range is restored as
    // soon as it reports a change.
    if (ImGui::InputInt("rows per phrase", &s->rows_per_phrase))
        s->rows_per_phrase = std::clamp(s->rows_per_phrase, 1, SESSION_ROWS_PER_PHRASE_MAX);
    ImGui::SetNextItemWidth(80);
    // Zero is allowed here, unlike for the rows per phrase.
    if (ImGui::InputInt("edit step ([ ])", &s->edit_step)) s->edit_step = std::clamp(s->edit_step, 0, SESSION_EDIT_STEP_MAX);
    // MenuItem flips hear_rows before returning true, so a false value here means it was just
    // switched off and the preview has to stop. The entry is greyed out without music.
    if (ImGui::MenuItem("Hear the row (with --music)", nullptr, &s->hear_rows, s->has_music) && !s->hear_rows)
        preview_stop(&s->preview);
}
