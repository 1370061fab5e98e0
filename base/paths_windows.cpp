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

// A UTF-8 string in Windows' wide characters (empty when it is not UTF-8), and back.
static std::wstring paths_wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, &wide[0], n);
    wide.resize((size_t)n - 1);
    return wide;
}
static std::string paths_utf8(const wchar_t* wide) {
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string text((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], n, nullptr, nullptr);
    text.resize((size_t)n - 1);
    return text;
}

std::string user_state_folder(void) {
    const wchar_t* folder = _wgetenv(L"LOCALAPPDATA");
    return folder && folder[0] ? paths_utf8(folder) : std::string();
}

std::string full_path(const std::string& path) {
    // Windows' full path needs no file there: it only joins the working folder and cleans the path.
    std::wstring wide = paths_wide(path);
    if (wide.empty()) return path;
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::vector<wchar_t> full(n);
    if (GetFullPathNameW(wide.c_str(), n, full.data(), nullptr) == 0) return path;
    return paths_utf8(full.data());
}

void make_parent_folders(const std::string& path) {
    // A drive ("C:") or a share's name on the way fails to be made and is passed over.
    for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos; at = path.find_first_of("/\\", at + 1)) {
        std::wstring folder = paths_wide(path.substr(0, at));
        if (!folder.empty()) CreateDirectoryW(folder.c_str(), nullptr);
    }
}
