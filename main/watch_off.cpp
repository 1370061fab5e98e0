// The folder watch where the system has none of ours (Windows): off. The show
// reads its files at start-up and on the editor's commands; a file saved while
// it runs is seen at the next start.
#include "main/watch.h"

#include <cstdio>

bool watch_start(const std::vector<std::string>& folders) {
    (void)folders;
    fprintf(stderr, "reload: saved files are not picked up on this system until the demo starts again\n");
    fflush(stderr);
    return false;
}

bool watch_read(std::vector<WatchEvent>* events) {
    (void)events;
    return false;
}

void watch_stop(void) {}
