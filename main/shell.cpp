#include "main/shell.h"

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/shader.h"
#include "base/status.h"
#include "main/sync_step.h"
#include "music/row_clock.h"

GLFWwindow* window = nullptr;
int framebuffer_width = SCREEN_WIDTH;
int framebuffer_height = SCREEN_HEIGHT;

static struct {
    // In an ordinary window the frame is drawn at the picture's size here and
    // copied into the window, scaled; all 0 when the window shows the frame itself.
    struct {
        GLuint framebuffer, colour, depth;
    } picture;
} _shell;

const char SHELL_USAGE[] =
    "usage: demo [--window[=WxH]]\n"
    "\n"
    "Plays the show fullscreen on the primary monitor until Escape. With a sync\n"
    "editor listening on localhost:1338 the tracks come from it; without one,\n"
    "from the track files in the working directory.\n"
    "\n"
    "  --window[=WxH]  play in an ordinary window of W by H pixels (960x540 when\n"
    "                  not given) instead, to see an editor beside it: the same\n"
    "                  picture, scaled. Escape or closing the window ends the run.\n"
    "  -h, --help      show this text\n"
    "\n"
    "While it plays, the demo picks up shaders, models and textures saved under\n"
    "shaders/, models/ and texture/ (and, without an editor, saved track files)\n"
    "at the next frame, with one line on standard error for each.\n";

// Reads a window side: decimal digits only, 1 to SHELL_WINDOWED_MAX; end is
// where the digits end. False when there are none or the value is out of range.
static bool shell_parse_side(const char* text, const char** end, int* side) {
    long value = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > SHELL_WINDOWED_MAX) return false;
        p++;
    }
    *end = p;
    *side = (int)value;
    return p != text && value >= 1;
}

ShellCommand shell_parse_command_line(int argc, const char* const argv[], ShellOptions* options, char* why,
                                      size_t why_size) {
    static const char WINDOW[] = "--window";
    const size_t window_length = sizeof WINDOW - 1;
    *options = ShellOptions{false, SHELL_WINDOWED_WIDTH, SHELL_WINDOWED_HEIGHT};
    why[0] = '\0';
    bool help = false;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            help = true;
            continue;
        }
        if (strncmp(arg, WINDOW, window_length) != 0 || (arg[window_length] != '\0' && arg[window_length] != '=')) {
            snprintf(why, why_size, "%s: not an option of the demo", arg);
            return SHELL_COMMAND_BAD;
        }
        if (options->windowed) {
            snprintf(why, why_size, "%s: the window is given twice", arg);
            return SHELL_COMMAND_BAD;
        }
        options->windowed = true;
        if (arg[window_length] == '\0') continue;
        const char* size = arg + window_length + 1;
        const char* x = nullptr;
        const char* end = nullptr;
        if (!shell_parse_side(size, &x, &options->width) || *x != 'x' ||
            !shell_parse_side(x + 1, &end, &options->height) || *end != '\0') {
            snprintf(why, why_size, "%s: the size is WxH, each side 1 to %d pixels (for example --window=960x540)",
                     arg, SHELL_WINDOWED_MAX);
            return SHELL_COMMAND_BAD;
        }
    }
    return help ? SHELL_COMMAND_HELP : SHELL_COMMAND_RUN;
}

void shell_fit_picture(int fb_width, int fb_height, int* x, int* y, int* width, int* height) {
    // Whole pixels, rounded to the nearest: the wider side of the window gets the bars.
    if ((long)fb_width * SCREEN_HEIGHT <= (long)fb_height * SCREEN_WIDTH) {
        *width = fb_width;
        *height = (int)(((long)fb_width * SCREEN_HEIGHT + SCREEN_WIDTH / 2) / SCREEN_WIDTH);
    } else {
        *height = fb_height;
        *width = (int)(((long)fb_height * SCREEN_WIDTH + SCREEN_HEIGHT / 2) / SCREEN_HEIGHT);
    }
    *x = (fb_width - *width) / 2;
    *y = (fb_height - *height) / 2;
}

void on_glfw_error(int code, const char* description) {
    fprintf(stderr, "Error %d: %s\n", code, description);
    fflush(stderr);
    exit(STATUS_FATAL);
}

void on_key(GLFWwindow* w, int key, int, int action, int) {
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) glfwSetWindowShouldClose(w, GLFW_TRUE);
}

// GLFW framebuffer size callback of an ordinary window: the picture follows the window's size.
static void on_framebuffer_size(GLFWwindow*, int width, int height) {
    framebuffer_width = width;
    framebuffer_height = height;
}

// GLFW and a window of the given size with the demo's context request,
// fullscreen on the primary monitor or not, shown or not; its context current
// and the GL entry points loaded. Exits on failure.
static void shell_create_window(int width, int height, bool fullscreen, bool hidden) {
    if (!glfwInit()) {
        printf("Error in init\n");
        fflush(stdout);
        exit(STATUS_FATAL);
    }
    glfwSetErrorCallback(on_glfw_error);
    // Asked for only now: before glfwInit there is no monitor, and the window
    // would quietly be an ordinary one.
    GLFWmonitor* monitor = fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    if (hidden) glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(width, height, SHELL_WINDOW_TITLE, monitor, nullptr);
    glfwSetKeyCallback(window, on_key);
    glfwMakeContextCurrent(window);
    gladLoadGL(glfwGetProcAddress);
    glfwGetFramebufferSize(window, &framebuffer_width, &framebuffer_height);
}

void shell_open_window(bool hidden) {
    // Off-screen work gets a window of the same size that is never shown nor
    // made fullscreen: the picture is read back from its framebuffer.
    shell_create_window(SCREEN_WIDTH, SCREEN_HEIGHT, !hidden, hidden);
    glViewport(0, 0, framebuffer_width, framebuffer_height);
}

void shell_open_windowed(int width, int height) {
    shell_create_window(width, height, false, false);
    glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
    // Every pass draws at the picture's size, as in fullscreen; the last ones
    // into the picture's framebuffer, which stays bound for them.
    GLuint& framebuffer = _shell.picture.framebuffer;
    glGenRenderbuffers(1, &_shell.picture.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, _shell.picture.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, SCREEN_WIDTH, SCREEN_HEIGHT);
    glGenRenderbuffers(1, &_shell.picture.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, _shell.picture.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, SCREEN_WIDTH, SCREEN_HEIGHT);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _shell.picture.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _shell.picture.depth);
    set_screen_framebuffer(framebuffer);
    glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

void init_platform(const ShellOptions& options) {
    if (options.windowed) shell_open_windowed(options.width, options.height);
    else shell_open_window(false);
    music_init(SHELL_AUDIO_FREQUENCY);
    sync_device = start_sync();
}

void shell_present(void) {
    if (_shell.picture.framebuffer != 0) {
        int x, y, width, height;
        shell_fit_picture(framebuffer_width, framebuffer_height, &x, &y, &width, &height);
        static const GLfloat BLACK[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, _shell.picture.framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Black bars where the window's proportions differ from the picture's.
        glClearBufferfv(GL_COLOR, 0, BLACK);
        glBlitFramebuffer(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        bind_screen_framebuffer();
    }
    glfwSwapBuffers(window);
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
    if (_shell.picture.framebuffer != 0) {
        set_screen_framebuffer(0);
        glDeleteFramebuffers(1, &_shell.picture.framebuffer);
        glDeleteRenderbuffers(1, &_shell.picture.colour);
        glDeleteRenderbuffers(1, &_shell.picture.depth);
        _shell.picture = {0, 0, 0};
    }
    glfwDestroyWindow(window);
    glfwTerminate();
}
