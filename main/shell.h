// The demo shell: window, GL context, audio output and the process-wide handles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/screen.h"
#include "music/music.h"

struct GLFWwindow;

#define SHELL_WINDOW_TITLE "extremely basic window"
#define SHELL_AUDIO_FREQUENCY 44100
#define SHELL_MUSIC_FILE "quarnel.it"
// The size of the window --window opens when it is not given one.
#define SHELL_WINDOWED_WIDTH 960
#define SHELL_WINDOWED_HEIGHT 540
// The largest window side --window takes.
#define SHELL_WINDOWED_MAX 16384

// What the demo's command line asks for.
struct ShellOptions {
    bool windowed;      // an ordinary window instead of fullscreen
    int width, height;  // the window's size, when windowed
};

// What to do with a command line.
enum ShellCommand {
    SHELL_COMMAND_RUN,   // play the show as the options say
    SHELL_COMMAND_HELP,  // print the usage text and end
    SHELL_COMMAND_BAD,   // print what is wrong and the usage text, and end with STATUS_USAGE
};

// The text "demo --help" prints.
extern const char SHELL_USAGE[];

extern GLFWwindow* window;
extern int framebuffer_width;
extern int framebuffer_height;

// GLFW error callback: reports the error on stderr and ends the process.
void on_glfw_error(int code, const char* description);
// GLFW key callback: Escape pressed closes the window.
void on_key(GLFWwindow* w, int key, int scancode, int action, int mods);
// Reads the demo's command line (argv[0] is the program): nothing opens the
// show fullscreen; "--window" an ordinary window of 960x540, "--window=WxH"
// one of W by H (each 1 to SHELL_WINDOWED_MAX); "--help" or "-h" asks for the
// usage. Anything else is bad, and why says what in one line.
ShellCommand shell_parse_command_line(int argc, const char* const argv[], ShellOptions* options, char* why,
                                      size_t why_size);
// Where the picture lies in a window's framebuffer of the given size: as
// large as fits with the picture's proportions, centred (x, y from the lower left).
void shell_fit_picture(int framebuffer_width, int framebuffer_height, int* x, int* y, int* width, int* height);

// GLFW, the window with the demo's context request (fullscreen on the primary
// monitor, or hidden at the same size), GL entry points and the viewport; exits on failure.
void shell_open_window(bool hidden);
// shell_open_window for an ordinary window of the given size, which shows the
// picture scaled: the frame is drawn at the full picture size into a
// framebuffer of its own, which shell_present copies into the window.
void shell_open_windowed(int width, int height);
// Window (as the options say), context, viewport, audio output and sync start-up; exits on failure.
void init_platform(const ShellOptions& options);
// Shows the frame drawn: in an ordinary window, the picture scaled into it; then swaps the buffers.
void shell_present(void);
// Loads the module with the given load flags, scales its positions for the row
// clock and starts it playing; returns its handle (0 when it cannot be loaded).
MusicHandle shell_play_music(uint32_t flags);
// Loads the looping module into music_channel and starts it playing.
void start_music(void);
// Releases the music, the audio output and the window (with the picture's framebuffer), in that order.
void shutdown_platform(void);
