// The window's part of the authoring commands: their keys, the small prompts
// they open (go to row, jump to track, marker name and list, scale, stretch),
// the markers, the loop and the key types drawn on the grid, the scrollbars,
// and the curve's keys edited with the mouse.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "editor/view/session.h"
#include "editor/view/view.h"

enum ViewPrompt {
    VIEW_PROMPT_NONE,
    VIEW_PROMPT_GOTO_ROW,
    VIEW_PROMPT_TRACK,
    VIEW_PROMPT_MARKER,
    VIEW_PROMPT_MARKER_LIST,
    VIEW_PROMPT_SCALE,
    VIEW_PROMPT_STRETCH,
    VIEW_PROMPT_COUNT,
};

// Rows the cursor keeps between itself and the grid's top and bottom edges.
#define VIEW_CURSOR_MARGIN 4
#define VIEW_SCROLLBAR_WIDTH 10.0f

// Runs a key of the authoring commands; false when it is not one of them.
bool view_tools_key(ViewState* v, Session* s, int key, int mods);
// Runs a typed character of the authoring commands; false when it is not one of them.
bool view_tools_char(ViewState* v, Session* s, unsigned c);
// Draws the open prompt and runs what it was given. Enter and Escape are also
// taken from the frame's input: a tap shorter than a frame never reaches ImGui's key state.
void view_tools_prompts(ViewState* v, Session* s, const std::vector<ViewInput>& input);
// The mark of a key type drawn in its cell (ASCII: the font has nothing else).
const char* view_type_mark(KeyType type);
// The markers and the loop across the rows on screen, from the grid's left edge to its right.
void view_tools_rows(const Session* s, ImDrawList* dl, ImVec2 p0, ImVec2 p1, float cells_y, float row_h, int32_t rows,
                     int32_t top);
// Scrollbars along the grid's right and bottom edges; dragging or clicking one scrolls.
void view_tools_scrollbars(ViewState* v, const Session* s, ImVec2 p0, ImVec2 p1, float cells_y, int column_count);
// Mouse editing of the curve: drag a key up and down for its value, with Alt
// sideways in time (snapped to rows, with Shift to beats); a double click adds
// a key on the curve. left/right/top_y/bottom_y and lo/hi map rows and values to the curve's pixels.
void view_tools_curve_mouse(ViewState* v, Session* s, float left, float right, float top_y, float bottom_y, float lo,
                            float hi);
// Resizing a track's column by dragging the right edge of its name in the header (between top and bottom).
void view_tools_column_resize(Session* s, int track, float left, float right, float top, float bottom);
// The row settings of the View menu: rows per phrase and the edit step.
void view_tools_menu(Session* s);
