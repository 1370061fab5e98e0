// Paths on POSIX systems.
#include "base/paths.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

// Answers path questions from the environment and the file system, keeping no state between calls.
const char NULL_DEVICE[] = "/dev/null";

bool enter_program_folder(void) { return true; }

std::string user_state_folder(void) {
    const char* state = getenv("XDG_STATE_HOME");
    const char* home = getenv("HOME");
    if (state && state[0] == '/') return state;
    if (home && home[0]) return std::string(home) + "/.local/state";
    return "";
}

std::string full_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved)) return resolved;
    // realpath fails for a file not there yet, so its folder is resolved alone and the name put
    // back.
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (realpath(dir.c_str(), resolved)) return std::string(resolved) + "/" + name;
    return path;
}

void make_parent_folders(const std::string& path) {
    // Starting at 1 skips an absolute path's root slash: /a/b/c makes /a, then /a/b, never c.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}
