// Helpers of the capture tests: a working directory laid out like build/run
// with test tracks, runs of demo-capture, and pictures read from PNG files.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/process.h"

static const std::string CAPTURE_EXE = std::string(DEMO_RUN_DIR) + "/demo-capture";

// A picture as 8-bit RGB rows, top row first.
struct TestPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Reads a PNG file (defined in capture_support.cpp); an empty picture when it cannot.
TestPicture read_png(const std::string& path);

// Number of pixels that differ between two pictures of the same size (all of them otherwise).
inline long differing_pixels(const TestPicture& a, const TestPicture& b) {
    if (a.width != b.width || a.height != b.height || a.rgb.empty())
        return (long)std::max(a.rgb.size(), b.rgb.size()) / 3 + 1;
    long count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) count++;
    return count;
}

// A fresh working directory with the demo's data linked in and track files
// built from the given tracks text (also kept there as tracks.txt).
inline std::string make_capture_run_dir(const std::string& name, const std::string& tracks_text,
                                        bool with_shaders = true) {
    std::string dir = make_temp_dir(name);
    for (const char* entry : {"shaders", "models", "texture", "quarnel.it"}) {
        if (!with_shaders && std::string(entry) == "shaders") continue;
        std::string target = std::string(DEMO_RUN_DIR) + "/" + entry;
        if (symlink(target.c_str(), (dir + "/" + entry).c_str()) != 0) return "";
    }
    if (!write_file(dir + "/tracks.txt", tracks_text)) return "";
    ProcessResult build = run_program({SYNCTOOL_PATH, "build", dir + "/tracks.txt", dir});
    return build.status == 0 ? dir : "";
}

// Runs demo-capture with the arguments in a working directory.
inline ProcessResult run_capture(const std::string& dir, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {CAPTURE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, "", env, dir);
}

// The non-empty lines of a text.
inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
