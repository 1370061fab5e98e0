// A GL context for tests: a hidden 1920x1080 window with the demo's context request.
#pragma once

struct GLFWwindow;

// Creates (once per process) the hidden window, makes its context current,
// loads the GL entry points and sets the demo's 1920x1080 viewport.
// Returns null when no display is available.
GLFWwindow* test_gl_context(void);
// Number of GL errors raised since the last call (and clears them).
int test_gl_error_count(void);
