#include "main/shell.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>

#include "base/status.h"
#include "main/sync_step.h"
#include "music/row_clock.h"

GLFWwindow* window = nullptr;
int framebuffer_width = SCREEN_WIDTH;
int framebuffer_height = SCREEN_HEIGHT;

void on_glfw_error(int code, const char* description) {
    fprintf(stderr, "Error %d: %s\n", code, description);
    fflush(stderr);
    exit(STATUS_FATAL);
}

void on_key(GLFWwindow* w, int key, int, int action, int) {
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) glfwSetWindowShouldClose(w, GLFW_TRUE);
}

void shell_open_window(bool hidden) {
    if (!glfwInit()) {
        printf("Error in init\n");
        fflush(stdout);
        exit(STATUS_FATAL);
    }
    glfwSetErrorCallback(on_glfw_error);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // Off-screen work gets a window of the same size that is never shown nor
    // made fullscreen: the picture is read back from its framebuffer.
    if (hidden) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(SCREEN_WIDTH, SCREEN_HEIGHT, SHELL_WINDOW_TITLE,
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

void shutdown_platform(void) {
    music_free_channel(music_channel);
    music_shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
}
