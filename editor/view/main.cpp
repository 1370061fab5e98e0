// sync-editor: the tracker-style editor of the demo's sync tracks.
//
//     sync-editor [--port N] [--music FILE.it] [FILE.tracks]
//
// Opens a window on the document (a new one without a file), listens for the
// demo on the loopback addresses, and shows the music's loudness and notes
// beside the rows when given the module.
#include <glad/gl.h>
// GLFW after the loader, which brings the GL declarations.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/status.h"
#include "editor/view/session.h"
#include "editor/view/view.h"
#include "sync/device.h"

// Runs the editor's window and its frame loop. GLFW callbacks gather keys, characters and wake-up
// flags in _editor while the loop waits for events. The loop then updates the session, asks the
// pacer whether a frame is due, and if so hands the gathered input to view_frame and draws.
// Closing the window only raises a request for the view; the loop runs until view.quit is set.
#define EDITOR_WINDOW_WIDTH 1280
#define EDITOR_WINDOW_HEIGHT 800

static struct {
    bool woken;                     // input arrived since the last frame
    bool focused;                   // the window got the focus back
    bool close_pressed;             // the window's close button
    std::vector<ViewInput> input;   // keys and characters since the last frame, in order
} _editor;

static double editor_now(void) {
    // A steady clock never jumps when the system time is set, so waits and deadlines measured with
    // it hold. Its zero is arbitrary: only differences mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

static void editor_usage(FILE* to) {
    fprintf(to, "usage: sync-editor [--port N] [--music FILE.it] [FILE.tracks]\n");
}

// Reads the command line; false (after a message) when it is not understood.
static bool editor_parse_args(int argc, char** argv, SessionOptions* options) {
    options->port = EDITOR_PORT;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end;
            long port = strtol(argv[++i], &end, 10);
            // Text left after the digits is refused, so "80x" fails at the x, and "70000" fails
            // the range check.
            if (*end || port < 0 || port > 65535) {
                fprintf(stderr, "sync-editor: '%s' is no port number\n", argv[i]);
                return false;
            }
            options->port = (unsigned)port;
        } else if (arg == "--music" && i + 1 < argc) {
            options->music_path = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to be an option and is taken as the document's name.
            fprintf(stderr, "sync-editor: unknown option '%s'\n", arg.c_str());
            return false;
        } else if (options->doc_path.empty()) {
            options->doc_path = arg;
        } else {
            fprintf(stderr, "sync-editor: one document at a time ('%s')\n", arg.c_str());
            return false;
        }
    }
    return true;
}

static void editor_glfw_error(int code, const char* text) {
    fprintf(stderr, "GLFW error %d: %s\n", code, text);
}

// Input of any kind: ImGui's own callbacks are chained after these.
static void editor_key(GLFWwindow*, int key, int, int action, int mods) {
    _editor.woken = true;
    // A release wakes the loop but queues nothing. Keys and characters share one list, which keeps
    // the order in which they were typed.
    if (action == GLFW_PRESS || action == GLFW_REPEAT) _editor.input.push_back(ViewInput{key, mods, 0});
}
static void editor_char(GLFWwindow*, unsigned int codepoint) {
    _editor.woken = true;
    _editor.input.push_back(ViewInput{0, 0, codepoint});
}
static void editor_mouse_button(GLFWwindow*, int, int, int) {
    _editor.woken = true;
}
static void editor_scroll(GLFWwindow*, double, double) {
    _editor.woken = true;
}
static void editor_cursor(GLFWwindow*, double, double) {
    _editor.woken = true;
}
static void editor_focus(GLFWwindow*, int focused) {
    _editor.woken = true;
    // Losing the focus only wakes the loop; gaining it also asks for a look at the file on disk.
    if (focused) _editor.focused = true;
}
static void editor_close(GLFWwindow* window) {
    _editor.close_pressed = true;
    // GLFW has already set its close flag here. Clearing it leaves the decision to the view, which
    // may have unsaved changes to ask about.
    glfwSetWindowShouldClose(window, GLFW_FALSE);
}

int main(int argc, char** argv) {
    SessionOptions options;
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        editor_usage(stdout);
        return 0;
    }
    if (!editor_parse_args(argc, argv, &options)) {
        editor_usage(stderr);
        return STATUS_USAGE;
    }
    glfwSetErrorCallback(editor_glfw_error);
    if (!glfwInit()) return STATUS_FAILED;
    // OpenGL 3.3 core is what the "#version 330 core" given to ImGui's renderer needs.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window = glfwCreateWindow(EDITOR_WINDOW_WIDTH, EDITOR_WINDOW_HEIGHT, "sync-editor", nullptr, nullptr);
    if (!window) {
        glfwTerminate();
        return STATUS_FAILED;
    }
    glfwMakeContextCurrent(window);
    if (!gladLoadGL((GLADloadfunc)glfwGetProcAddress)) {
        fprintf(stderr, "sync-editor: cannot load the OpenGL functions\n");
        return STATUS_FAILED;
    }
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // Without a file name ImGui neither reads nor writes its imgui.ini.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    // These are set before ImGui's backend starts, which remembers the callbacks it finds and
    // calls them from its own. Set afterwards, they would replace ImGui's and cut it off from
    // input.
    glfwSetKeyCallback(window, editor_key);
    glfwSetCharCallback(window, editor_char);
    glfwSetMouseButtonCallback(window, editor_mouse_button);
    glfwSetScrollCallback(window, editor_scroll);
    glfwSetCursorPosCallback(window, editor_cursor);
    glfwSetWindowFocusCallback(window, editor_focus);
    glfwSetWindowCloseCallback(window, editor_close);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    static Session session;
    ViewState view;
    view_init(&view);
    session_init(&session, options, editor_now());
    ViewPacer pacer;
    view_pacer_init(&pacer);
    std::string title;
    // Zero makes the first pass go on without blocking; later passes sleep for the wait kept here,
    // whose address the pacer gets.
    double wait = 0;
    while (!view.quit) {
        // The callbacks run inside this call, on this thread, so _editor needs no lock. An event
        // ends the wait early.
        glfwWaitEventsTimeout(wait);
        double now = editor_now();
        // Someone may have changed the file while another window had the focus.
        if (_editor.focused) session_check_file(&session);
        _editor.focused = false;
        // The session is updated on every pass, also when no frame is drawn, so the demo's link
        // and the recovery copy do not depend on drawing.
        session_update(&session, now);
        // Taken before the flags are cleared, or the pacer would not learn of the input.
        bool input = _editor.woken || _editor.close_pressed || !_editor.input.empty();
        _editor.woken = false;
        if (_editor.close_pressed) {
            _editor.close_pressed = false;
            view.close_requested = true;
        }
        // When no frame is due, the queued keys stay in _editor.input for a later one, and a close
        // press is already kept in the view.
        if (!view_pacer_step(&pacer, &session, input, now, &wait)) continue;

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        view_frame(&view, &session, _editor.input);
        _editor.input.clear();
        ImGui::Render();
        // Asked for after view_frame, so an edit made in this frame shows its unsaved mark at
        // once.
        std::string now_title = session_title(&session);
        if (now_title != title) {
            title = now_title;
            glfwSetWindowTitle(window, title.c_str());
        }
        int width, height;
        // The size is in pixels, which can differ from the window's size on scaled displays, and
        // is read every frame to follow resizing.
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }
    // The session ends first, storing its settings and joining its threads. ImGui's backends then
    // shut down while their context and the window's OpenGL context still exist.
    session_free(&session);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
