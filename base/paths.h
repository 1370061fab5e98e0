// Paths that differ between the systems (paths_posix.cpp, paths_windows.cpp).
#pragma once

#include <string>

// The file that takes whatever is written to it and keeps nothing.
extern const char NULL_DEVICE[];

// Makes the folder the program was started from the working directory, where
// the system does not do it for a program started from elsewhere: on Windows,
// where demo.exe is double-clicked, started by a shortcut or from another
// folder's prompt, and finds its data beside it. On Linux run.sh does it, and
// a program started by hand works where it is started. False, with a line on
// stderr, when the folder cannot be entered.
bool enter_program_folder(void);

// The folder a program keeps its user's state in between runs: on Linux
// $XDG_STATE_HOME (when absolute) or ~/.local/state, on Windows %LOCALAPPDATA%.
// Empty when the environment names none.
std::string user_state_folder(void);
// A path made absolute, links resolved where the system has them; a file not
// there yet is named by its folder's full path and its own name. The path as
// it is when neither can be resolved.
std::string full_path(const std::string& path);
// Makes the folders on the way to a file, as far as they are missing.
void make_parent_folders(const std::string& path);
