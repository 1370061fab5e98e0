// The program's standard output and error on each system (console_posix.cpp,
// console_windows.cpp).
#pragma once

// Connects standard output and error to the console the program was started
// from, where the system leaves them unconnected: demo.exe is a windowed
// program, so a double-click opens no console window beside the show, and
// Windows gives such a program no output of its own; started from a prompt it
// writes into that prompt's console. Output that is redirected stays so.
void attach_console(void);
