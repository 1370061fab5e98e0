// Built into the demo only with DEMO_SANITIZE: the sanitized demo never
// unloads a shared library.
//
// glfwTerminate closes the X display, and GLFW, libglvnd and SDL unload the
// libraries they opened (the GL vendor library, X extensions, ALSA) while
// those still hold memory they allocated. LeakSanitizer would report that as
// leaked from code it can no longer name: the fast unwinder stops at the
// unloaded frames (and the exact unwinder deadlocks against the driver's JIT),
// so no suppression could single it out. With every library left in place such
// memory stays reachable from its owner, and a real leak in a library still
// shows that library's frames.

// Stands in for the C library's dlclose in the whole process: nothing is unloaded.
extern "C" int dlclose(void*) {
    return 0;
}
