// The folder watch on Linux: inotify.
#include "main/watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

enum {
    // Room for many events at once: a build that rewrites every track file
    // makes a few dozen. What does not fit waits for the next read.
    WATCH_BUFFER_SIZE = 64 * 1024,
};

static_assert(WATCH_MODIFY == IN_MODIFY && WATCH_CLOSE_WRITE == IN_CLOSE_WRITE && WATCH_MOVED_FROM == IN_MOVED_FROM &&
                  WATCH_MOVED_TO == IN_MOVED_TO && WATCH_CREATE == IN_CREATE && WATCH_DELETE == IN_DELETE &&
                  WATCH_OVERFLOW == IN_Q_OVERFLOW,
              "inotify's events pass through as WatchEvent masks");

// Everything that can tell that a file is being replaced, or is whole again.
#define WATCH_EVENTS (WATCH_CLOSE_WRITE | WATCH_MODIFY | WATCH_CREATE | WATCH_DELETE | WATCH_MOVED_FROM | WATCH_MOVED_TO)

static struct {
    int fd;                              // the inotify instance, -1 when not watching
    std::vector<int> descriptors;        // the watch of each folder, -1 for one left out
    std::vector<std::string> folders;
    alignas(struct inotify_event) unsigned char buffer[WATCH_BUFFER_SIZE];
} _watch = {-1, {}, {}, {}};

bool watch_start(const std::vector<std::string>& folders) {
    _watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_watch.fd < 0) {
        fprintf(stderr, "reload: cannot watch files, saved files are not picked up: %s\n", strerror(errno));
        fflush(stderr);
        return false;
    }
    _watch.folders = folders;
    _watch.descriptors.clear();
    bool any = false;
    for (const std::string& folder : folders) {
        int wd = inotify_add_watch(_watch.fd, folder.c_str(), WATCH_EVENTS | IN_ONLYDIR);
        if (wd < 0) {
            fprintf(stderr, "reload: cannot watch %s, its saved files are not picked up: %s\n", folder.c_str(),
                    strerror(errno));
            fflush(stderr);
        }
        _watch.descriptors.push_back(wd);
        any = any || wd >= 0;
    }
    if (!any) watch_stop();
    return any;
}

// The index of the folder a watch descriptor belongs to, or -1.
static int watch_folder_of(int wd) {
    for (size_t i = 0; i < _watch.descriptors.size(); i++)
        if (_watch.descriptors[i] == wd) return (int)i;
    return -1;
}

bool watch_read(std::vector<WatchEvent>* events) {
    if (_watch.fd < 0) return false;
    ssize_t size = read(_watch.fd, _watch.buffer, sizeof _watch.buffer);
    if (size <= 0) return false;
    size_t before = events->size();
    for (ssize_t at = 0; at + (ssize_t)sizeof(struct inotify_event) <= size;) {
        const struct inotify_event* e = (const struct inotify_event*)(_watch.buffer + at);
        at += (ssize_t)(sizeof(struct inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) {
            events->push_back({-1, "", WATCH_OVERFLOW});
            continue;
        }
        int folder = watch_folder_of(e->wd);
        if (folder < 0) continue;
        if (e->mask & IN_IGNORED) {
            // The folder itself was deleted or moved away: nothing more comes from it.
            fprintf(stderr, "reload: %s is gone, its saved files are no longer picked up\n",
                    _watch.folders[(size_t)folder].c_str());
            fflush(stderr);
            _watch.descriptors[(size_t)folder] = -1;
            continue;
        }
        // The name is padded with zero bytes to the record's length.
        if (e->len > 0) events->push_back({folder, std::string(e->name, strnlen(e->name, e->len)), e->mask});
    }
    return events->size() > before;
}

void watch_stop(void) {
    if (_watch.fd >= 0) close(_watch.fd);
    _watch.fd = -1;
    _watch.descriptors.clear();
    _watch.folders.clear();
}
