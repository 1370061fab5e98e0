// Captures what a piece of code writes to one of the standard streams, in process.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/process.h"

// Runs body with fd (1 or 2) redirected to a file and returns what it wrote.
inline std::string capture_stream(int fd, const std::function<void()>& body) {
    static int counter = 0;
    std::string path = make_temp_dir("capture") + "/" + std::to_string(counter++);
    fflush(stdout);
    fflush(stderr);
    int saved = dup(fd);
    FILE* file = fopen(path.c_str(), "w");
    dup2(fileno(file), fd);
    body();
    fflush(stdout);
    fflush(stderr);
    dup2(saved, fd);
    close(saved);
    fclose(file);
    return read_file(path);
}
