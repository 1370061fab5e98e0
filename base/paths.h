// Paths that differ between the systems (paths_posix.cpp, paths_windows.cpp).
#pragma once

// The file that takes whatever is written to it and keeps nothing.
extern const char NULL_DEVICE[];

// Makes the folder the program was started from the working directory, where
// the system does not do it for a program started from elsewhere: on Windows,
// where demo.exe is double-clicked, started by a shortcut or from another
// folder's prompt, and finds its data beside it. On Linux run.sh does it, and
// a program started by hand works where it is started. False, with a line on
// stderr, when the folder cannot be entered.
bool enter_program_folder(void);
