// The demo: one window (fullscreen unless asked otherwise), the music, and
// the frame loop, which picks up saved files as the show plays.
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>

#include "base/console.h"
#include "base/paths.h"
#include "base/status.h"
#include "main/director.h"
#include "main/reload.h"
#include "main/shell.h"
#include "main/sync_step.h"

// Reads the command line, opens the window, plays the show until the window
// closes, then releases everything.
int main(int argc, char** argv) {
    attach_console();
    ShellOptions options;
    char why[256];
    switch (shell_parse_command_line(argc, argv, &options, why, sizeof why)) {
        case SHELL_COMMAND_HELP:
            fputs(SHELL_USAGE, stdout);
            return 0;
        case SHELL_COMMAND_BAD:
            fprintf(stderr, "demo: %s\n\n%s", why, SHELL_USAGE);
            return STATUS_USAGE;
        case SHELL_COMMAND_RUN:
            break;
    }
    if (!enter_program_folder()) return STATUS_FATAL;
    init_platform(options);
    start_music();
    director_start();
    reload_start();
    while (!glfwWindowShouldClose(window)) {
        reload_poll();
        director_draw_frame();
        shell_present();
        glfwPollEvents();
    }
    reload_stop();
    director_stop();
    device_destroy(sync_device);
    shutdown_platform();
    return 0;
}
