// Paths on Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "base/paths.h"

#include <cstdio>
#include <cwchar>
#include <vector>

const char NULL_DEVICE[] = "NUL";

bool enter_program_folder(void) {
    // The program's own path, in a buffer grown until it fits (a long path may pass MAX_PATH).
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), (DWORD)path.size());
        if (n == 0) break;
        if (n < path.size()) {
            wchar_t* slash = wcsrchr(path.data(), L'\\');
            if (!slash) break;
            *slash = 0;
            if (SetCurrentDirectoryW(path.data())) return true;
            break;
        }
        path.resize(path.size() * 2);
    }
    fprintf(stderr, "demo: cannot enter the folder demo.exe is in (error %lu)\n", (unsigned long)GetLastError());
    fflush(stderr);
    return false;
}
