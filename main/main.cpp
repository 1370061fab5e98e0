// The demo: one fullscreen window, the music, and the frame loop.
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "main/director.h"
#include "main/shell.h"
#include "main/sync_step.h"

// Opens the window, plays the show until the window closes, then releases everything.
int main(void) {
    init_platform();
    start_music();
    director_start();
    while (!glfwWindowShouldClose(window)) {
        director_draw_frame();
        glfwSwapBuffers(window);
        glfwPollEvents();
    }
    director_stop();
    device_destroy(sync_device);
    shutdown_platform();
    return 0;
}
