// The demo shell: window, GL context, audio output and the process-wide handles.
#pragma once

#include <cstdint>

#include "base/screen.h"
#include "music/music.h"

struct GLFWwindow;

#define SHELL_WINDOW_TITLE "extremely basic window"
#define SHELL_AUDIO_FREQUENCY 44100
#define SHELL_MUSIC_FILE "quarnel.it"

extern GLFWwindow* window;
extern int framebuffer_width;
extern int framebuffer_height;

// GLFW error callback: reports the error on stderr and ends the process.
void on_glfw_error(int code, const char* description);
// GLFW key callback: Escape pressed closes the window.
void on_key(GLFWwindow* w, int key, int scancode, int action, int mods);
// GLFW, the window with the demo's context request (fullscreen on the primary
// monitor, or hidden at the same size), GL entry points and the viewport; exits on failure.
void shell_open_window(bool hidden);
// Window, context, viewport, audio output and sync start-up; exits on failure.
void init_platform(void);
// Loads the module with the given load flags, scales its positions for the row
// clock and starts it playing; returns its handle (0 when it cannot be loaded).
MusicHandle shell_play_music(uint32_t flags);
// Loads the looping module into music_channel and starts it playing.
void start_music(void);
// Releases the music, the audio output and the window, in that order.
void shutdown_platform(void);
