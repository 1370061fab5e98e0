// The editor's window, drawn with Dear ImGui on top of the session: the grid
// of tracks against rows, the music column, the curve of the cursor's track,
// the status line, the dialogs and the help panel; and the keys, turned into
// the session's commands.
//
// Only what is on screen is drawn or evaluated: every column locates its first
// visible key by binary search and walks from there, so a frame costs the same
// for a document of a dozen keys and for one of a million.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/view/session.h"

// Width of the music column and of a track's column, in pixels at the default font.
#define VIEW_MUSIC_WIDTH 64.0f
#define VIEW_TRACK_WIDTH 84.0f
// Height of the curve under the grid.
#define VIEW_CURVE_HEIGHT 150.0f
// Rows scrolled by one notch of the mouse wheel.
#define VIEW_WHEEL_ROWS 4

// One key press (or repeat) or typed character, in the order they came: a
// fast typist's keys may all land between two frames, and none may be lost.
struct ViewInput {
    int key;             // a GLFW key code, or 0 for a typed character
    int mods;            // GLFW modifier bits of a key
    unsigned codepoint;  // the typed character
};

enum ViewDialog {
    VIEW_DIALOG_NONE,
    VIEW_DIALOG_OPEN,
    VIEW_DIALOG_SAVE_AS,
    VIEW_DIALOG_EXPORT,
    VIEW_DIALOG_UNSAVED,  // before closing, opening or starting anew with unsaved changes
};

// What waits for the unsaved-changes question to be answered.
enum ViewPending {
    VIEW_PENDING_NONE,
    VIEW_PENDING_CLOSE,
    VIEW_PENDING_OPEN,
    VIEW_PENDING_NEW,
};

struct ViewState {
    int32_t top_row;        // the first row on screen
    int first_column;       // the first on-screen column shown
    int32_t visible_rows;   // rows the grid had room for in the last frame
    DocCell seen_cursor;    // the cursor at the last frame, to scroll only when it moves
    bool show_help;
    bool show_curve;
    ViewDialog dialog;
    bool dialog_opened;     // the dialog's popup was opened
    ViewPending pending;
    char path[1024];        // the file or folder typed into a dialog
    bool close_requested;   // the window's close button or Ctrl+Q
    bool quit;              // the editor may end now
    int prompt;             // the authoring prompt open (VIEW_PROMPT_... of view_tools.h), or 0
    bool prompt_opened;
    char prompt_text[256];  // what is typed into it
};

void view_init(ViewState* v);
// Draws the window's contents into the current ImGui frame and runs the
// commands of the input since the last frame (dialogs take theirs from ImGui).
// Call between ImGui::NewFrame and ImGui::Render.
void view_frame(ViewState* v, Session* s, const std::vector<ViewInput>& input);
// The window's close button: asks first when there are unsaved changes.
void view_request_close(ViewState* v, Session* s);
