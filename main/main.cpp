// The demo: one fullscreen window, the music, and the frame loop.
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "main/shell.h"

int main(void) {
    init_platform();
    start_music();
    while (!glfwWindowShouldClose(window)) {
        float row = shell_current_row();
        (void)row;
        glClear(GL_DEPTH_BUFFER_BIT);
        glfwSwapBuffers(window);
        glfwPollEvents();
    }
    shutdown_platform();
    return 0;
}
