#include "main/shell.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>

#include "main/row_clock.h"
#include "main/sync_step.h"

GLFWwindow* window = nullptr;
int framebuffer_width = SHELL_WINDOW_WIDTH;
int framebuffer_height = SHELL_WINDOW_HEIGHT;
MusicHandle music_channel = 0;

void on_glfw_error(int code, const char* description) {
    fprintf(stderr, "Error %d: %s\n", code, description);
    fflush(stderr);
    exit(SHELL_EXIT_FATAL);
}

void on_key(GLFWwindow* w, int key, int, int action, int) {
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) glfwSetWindowShouldClose(w, GLFW_TRUE);
}

void init_platform(void) {
    if (!glfwInit()) {
        printf("Error in init\n");
        fflush(stdout);
        exit(SHELL_EXIT_FATAL);
    }
    glfwSetErrorCallback(on_glfw_error);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    window = glfwCreateWindow(SHELL_WINDOW_WIDTH, SHELL_WINDOW_HEIGHT, SHELL_WINDOW_TITLE, glfwGetPrimaryMonitor(),
                              nullptr);
    glfwSetKeyCallback(window, on_key);
    glfwMakeContextCurrent(window);
    gladLoadGL(glfwGetProcAddress);
    glfwGetFramebufferSize(window, &framebuffer_width, &framebuffer_height);
    glViewport(0, 0, framebuffer_width, framebuffer_height);
    music_init(SHELL_AUDIO_FREQUENCY);
    sync_device = start_sync();
}

void start_music(void) {
    music_channel = music_load(SHELL_MUSIC_FILE, MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP);
    music_set_position_scaler(music_channel, ROW_CLOCK_POSITION_SCALER);
    music_start();
    music_play(music_channel, false);
}

float shell_current_row(void) {
    return (float)row_from_position(music_get_position(music_channel, MUSIC_POS_ORDER));
}

void shutdown_platform(void) {
    music_free_channel(music_channel);
    music_shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
}
