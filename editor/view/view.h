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
    int dialog_serial;      // counts the dialogs opened, so each path field starts afresh
    std::vector<ViewInput> dialog_input;  // this frame's key presses the grid left to the dialogs
    ViewPending pending;
    char path[1024];        // the file or folder typed into a dialog
    bool close_requested;   // the window's close button or Ctrl+Q
    bool quit;              // the editor may end now
    int prompt;             // the authoring prompt open (VIEW_PROMPT_... of view_tools.h), or 0
    bool prompt_opened;
    char prompt_text[256];  // what is typed into it
};

// When the window draws: only when something it shows changed (input, the
// document, the link, the demo's row, the music column, a notice), a few frames
// after input so that ImGui settles hover and focus, and never more often than
// VIEW_FRAME_SECONDS; nothing at all while nothing happens.
#define VIEW_FRAME_SECONDS (1.0 / 60.0)
#define VIEW_SETTLE_FRAMES 3
// The longest wait for events between two looks at the network while no demo plays.
#define VIEW_IDLE_POLL_SECONDS 0.1
struct ViewPacer {
    uint64_t revision;
    int link_state, music_state;
    int32_t demo_row;
    bool have_demo_row, playing;
    DocCell cursor;
    bool editing;
    int question;
    bool has_error;
    std::string notice;
    bool want;          // a change waits to be drawn
    int settle;         // frames still to draw after input
    double last_frame;  // when the last frame was drawn
    uint64_t frames;    // frames drawn
};
void view_pacer_init(ViewPacer* p);
// One turn of the window's loop after the session's update: true when a frame
// is to be drawn now; *wait is how long the loop may then wait for events.
bool view_pacer_step(ViewPacer* p, const Session* s, bool input, double now, double* wait);

void view_init(ViewState* v);
// Draws the window's contents into the current ImGui frame and runs the
// commands of the input since the last frame (dialogs take theirs from ImGui).
// Call between ImGui::NewFrame and ImGui::Render.
void view_frame(ViewState* v, Session* s, const std::vector<ViewInput>& input);
// The window's close button: asks first when there are unsaved changes.
void view_request_close(ViewState* v, Session* s);
