// Built into the demo only with DEMO_SANITIZE: LeakSanitizer defaults for it.
//
// glfwTerminate closes the X display, and with it the GL vendor library is
// unloaded; the fast unwinder cannot walk that library's frames (it has no frame
// pointers), so a leak it leaves would show no frame the suppressions can name.
// The exact unwinder is slower but only the demo's own runs pay for it.

// Read by the sanitizer runtime before LSAN_OPTIONS, which can still override it.
extern "C" const char* __lsan_default_options(void) {
    return "fast_unwind_on_malloc=0";
}
