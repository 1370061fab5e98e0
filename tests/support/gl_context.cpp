#include "tests/support/gl_context.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "main/shell.h"

static struct {
    GLFWwindow* window;
    bool tried;
} _test_gl;

GLFWwindow* test_gl_context(void) {
    if (_test_gl.tried) return _test_gl.window;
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
    int count = 0;
    while (glGetError() != GL_NO_ERROR) count++;
    return count;
}
