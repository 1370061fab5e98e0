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

void shell_open_window(bool hidden) {
    if (!glfwInit()) {
        printf("Error in init\n");
        fflush(stdout);
        exit(SHELL_EXIT_FATAL);
    }
    glfwSetErrorCallback(on_glfw_error);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // Off-screen work gets a window of the same size that is never shown nor
    // made fullscreen: the picture is read back from its framebuffer.
    if (hidden) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(SHELL_WINDOW_WIDTH, SHELL_WINDOW_HEIGHT, SHELL_WINDOW_TITLE,
                              hidden ? nullptr : glfwGetPrimaryMonitor(), nullptr);
    glfwSetKeyCallback(window, on_key);
    glfwMakeContextCurrent(window);
    gladLoadGL(glfwGetProcAddress);
    glfwGetFramebufferSize(window, &framebuffer_width, &framebuffer_height);
    glViewport(0, 0, framebuffer_width, framebuffer_height);
}

void init_platform(void) {
    shell_open_window(false);
    music_init(SHELL_AUDIO_FREQUENCY);
    sync_device = start_sync();
}

MusicHandle shell_play_music(uint32_t flags) {
    MusicHandle handle = music_load(SHELL_MUSIC_FILE, flags);
    music_set_position_scaler(handle, ROW_CLOCK_POSITION_SCALER);
    music_start();
    music_play(handle, false);
    return handle;
}

void start_music(void) { music_channel = shell_play_music(MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP); }

float shell_current_row(void) {
    return (float)row_from_position(music_get_position(music_channel, MUSIC_POS_ORDER));
}

void shutdown_platform(void) {
    music_free_channel(music_channel);
    music_shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
}
