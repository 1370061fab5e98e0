// Closing a window as a window manager does, apart from the tests that use it
// (Xlib's names clash with theirs).
#pragma once

// Sends the window the ICCCM's WM_DELETE_WINDOW message, as a window manager
// does when its close button is pressed; false when the display cannot be opened.
bool e2e_send_close(unsigned long window);
