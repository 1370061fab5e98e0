// The tests' hidden window and its GL context.
#include "tests/support/gl_context.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "base/screen.h"

// Object names above this are never handed out in a test process.
#define TEST_GL_NAME_LIMIT 8192

static struct {
    GLFWwindow* window;
    bool tried;
} _test_gl;

GLFWwindow* test_gl_context(void) {
    if (_test_gl.tried) return _test_gl.window;
    // Set before anything can fail, so a failed start is remembered as null and GLFW is not
    // started again by a later call.
    _test_gl.tried = true;
    if (!glfwInit()) return nullptr;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    _test_gl.window = glfwCreateWindow(SCREEN_WIDTH, SCREEN_HEIGHT, "test", nullptr, nullptr);
    if (!_test_gl.window) return nullptr;
    glfwMakeContextCurrent(_test_gl.window);
    gladLoadGL(glfwGetProcAddress);
    glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    return _test_gl.window;
}

int test_gl_error_count(void) {
    // GL can hold several error flags and glGetError returns and clears one at a time, so the loop
    // runs until none is left.
    int count = 0;
    while (glGetError() != GL_NO_ERROR) count++;
    return count;
}

std::ostream& operator<<(std::ostream& out, const GlObjectCounts& n) {
    return out << n.textures << " textures, " << n.buffers << " buffers, " << n.programs << " programs, " << n.shaders
               << " shaders, " << n.framebuffers << " framebuffers, " << n.renderbuffers << " renderbuffers";
}

GlObjectCounts test_gl_object_counts(void) {
    GlObjectCounts n;
    // Name 0 is never an object. A name that was generated but never bound does not count as a
    // texture, buffer, framebuffer or renderbuffer yet.
    for (GLuint name = 1; name < TEST_GL_NAME_LIMIT; name++) {
        n.textures += glIsTexture(name) == GL_TRUE;
        n.buffers += glIsBuffer(name) == GL_TRUE;
        n.programs += glIsProgram(name) == GL_TRUE;
        n.shaders += glIsShader(name) == GL_TRUE;
        n.framebuffers += glIsFramebuffer(name) == GL_TRUE;
        n.renderbuffers += glIsRenderbuffer(name) == GL_TRUE;
    }
    return n;
}

std::vector<unsigned char> test_read_window(void) {
    std::vector<unsigned char> rgb((size_t)SCREEN_WIDTH * SCREEN_HEIGHT * 3);
    // Framebuffer 0 is the window; with another one still bound, the read would return that one's
    // pixels.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Rows are packed without padding to match the vector's size; the default alignment of 4 pads
    // rows whose length is not a multiple of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}
