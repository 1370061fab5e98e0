// A GL context for tests, and what the GL tests ask of it: the live objects and
// the window's pixels.
#pragma once

#include <ostream>
#include <vector>

struct GLFWwindow;

// Creates (once per process) the hidden window, makes its context current,
// loads the GL entry points and sets the demo's 1920x1080 viewport.
// Returns null when no display is available.
GLFWwindow* test_gl_context(void);
// Number of GL errors raised since the last call (and clears them).
int test_gl_error_count(void);

// Live GL objects of each kind.
struct GlObjectCounts {
    int textures = 0, buffers = 0, programs = 0, shaders = 0, framebuffers = 0, renderbuffers = 0;
    bool operator==(const GlObjectCounts& o) const {
        return textures == o.textures && buffers == o.buffers && programs == o.programs && shaders == o.shaders &&
               framebuffers == o.framebuffers && renderbuffers == o.renderbuffers;
    }
};
std::ostream& operator<<(std::ostream& out, const GlObjectCounts& counts);
// Counts the live objects by asking about every name up to a bound far above any the demo reaches.
GlObjectCounts test_gl_object_counts(void);

// The window's back buffer after a frame: 8-bit RGB, bottom row first (as GL reads it).
std::vector<unsigned char> test_read_window(void);
