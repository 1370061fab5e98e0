// synctool: sync track files for people.
//
//   synctool dump FILE...                      track files as text
//   synctool build INPUT.txt OUTDIR            text to sync_*.track files
//   synctool serve [--port N] [--timeout S] TRACKS.txt [SCRIPT]
//                                              the editor's side of the protocol
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sync/device.h"
#include "sync/editor_protocol.h"
#include "tools/synctool/serve.h"
#include "tools/synctool/track_text.h"

#define SYNCTOOL_DEFAULT_TIMEOUT 10.0

static void synctool_usage(void) {
    fprintf(stderr,
            "usage: synctool dump FILE...\n"
            "       synctool build INPUT.txt OUTDIR\n"
            "       synctool serve [--port N] [--timeout SECONDS] TRACKS.txt [SCRIPT]\n"
            "\n"
            "Text: 'track NAME' lines, each followed by 'ROW VALUE TYPE' lines\n"
            "      (TYPE: step, linear, smooth, ramp); '#' starts a comment.\n"
            "serve reads commands from SCRIPT or standard input, one a line:\n"
            "  seek ROW | pause | play | save | key TRACK ROW VALUE TYPE | remove TRACK ROW\n"
            "  raw HEX... | disconnect | echo TEXT | sleep SECONDS | quit\n"
            "  wait-connect [COUNT] | wait-disconnect | wait-requests COUNT\n"
            "  wait-request TRACK | wait-row ROW\n"
            "and prints one event a line: listening PORT, connected N,\n"
            "request INDEX NAME, row ROW, disconnected, echo TEXT.\n");
}

// Reads a whole file into *text; false with a message on standard error.
static bool synctool_read_text(const char* path, std::string* text) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "%s: cannot read: %s\n", path, strerror(errno));
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) fprintf(stderr, "%s: cannot read\n", path);
    return ok;
}

// Reads and parses a tracks text; false with a message on standard error.
static bool synctool_load_text(const char* path, std::vector<TextTrack>* tracks) {
    std::string text, error;
    if (!synctool_read_text(path, &text)) return false;
    if (!track_text_parse(text, path, tracks, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

// Prints track files as text, through the demo's own reader.
static int synctool_dump(int count, char** paths) {
    SyncDevice* device = device_create();
    if (!device) return 1;
    int status = 0;
    for (int i = 0; i < count; i++) {
        std::string path = paths[i];
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string name;
        if (!track_text_name_from_file(file, &name)) {
            fprintf(stderr, "%s: not a track file name (sync_NAME.track)\n", path.c_str());
            status = 1;
            continue;
        }
        // The reader finds the file by the demo's own rule: base name, track name.
        free(device->base_name);
        device->base_name = strdup((dir + "sync").c_str());
        FILE* probe = fopen(path.c_str(), "rb");
        if (!probe) {
            fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), strerror(errno));
            status = 1;
            continue;
        }
        fclose(probe);
        SyncTrack track = {&name[0], nullptr, 0};
        if (load_track_file(device, &track) != 0) {
            status = 1;
            free(track.keys);
            continue;
        }
        printf("%s%s", i ? "\n" : "", track_text_format(name, track.keys, track.key_count).c_str());
        free(track.keys);
    }
    device_destroy(device);
    return status;
}

// Writes one track file per track of the text into a directory.
static int synctool_build(const char* input, const char* outdir) {
    std::vector<TextTrack> tracks;
    if (!synctool_load_text(input, &tracks)) return 1;
    struct stat st;
    if (stat(outdir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "%s: not a directory\n", outdir);
        return 1;
    }
    int status = 0;
    for (TextTrack& t : tracks) {
        std::string path = std::string(outdir) + "/" + track_file_path("sync", t.name.c_str());
        SyncTrack track = {&t.name[0], t.keys.data(), (int32_t)t.keys.size()};
        if (save_track_file(&track, path.c_str()) != 0) status = 1;
    }
    return status;
}

// Parses serve's options and runs it.
static int synctool_serve(int argc, char** argv) {
    ServeOptions options = {EDITOR_PORT, SYNCTOOL_DEFAULT_TIMEOUT, nullptr};
    std::vector<const char*> files;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "--port" || a == "--timeout") && i + 1 < argc) {
            char* end;
            double v = strtod(argv[++i], &end);
            bool bad = *end || !(v > 0) || (a == "--port" && (v > 65535 || v != (unsigned)v));
            if (bad) {
                fprintf(stderr, "synctool serve: bad %s '%s'\n", a.c_str(), argv[i]);
                return 2;
            }
            if (a == "--port")
                options.port = (unsigned)v;
            else
                options.timeout_seconds = v;
        } else if (a.size() > 1 && a[0] == '-') {
            synctool_usage();
            return 2;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty() || files.size() > 2) {
        synctool_usage();
        return 2;
    }
    std::vector<TextTrack> tracks;
    if (!synctool_load_text(files[0], &tracks)) return 1;
    if (files.size() == 2) options.script_path = files[1];
    return serve_run(tracks, options);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        synctool_usage();
        return 2;
    }
    std::string command = argv[1];
    if (command == "dump" && argc >= 3) return synctool_dump(argc - 2, argv + 2);
    if (command == "build" && argc == 4) return synctool_build(argv[2], argv[3]);
    if (command == "serve") return synctool_serve(argc - 2, argv + 2);
    synctool_usage();
    return 2;
}
