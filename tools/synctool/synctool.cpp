// synctool: sync track files for people.
//
//   synctool dump FILE...                      track files as text
//   synctool build [--stamp FILE] INPUT.txt OUTDIR
//                                              text to sync_*.track files
//   synctool serve [--port N] [--timeout S] TRACKS.txt [SCRIPT]
//                                              the editor's side of the protocol
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/status.h"
#include "sync/device.h"
#include "sync/editor_protocol.h"
#include "sync/track_text.h"
#include "tools/synctool/serve.h"

#define SYNCTOOL_DEFAULT_TIMEOUT 10.0

// Prints the usage text on standard error.
static void synctool_usage(void) {
    fprintf(stderr,
            "usage: synctool dump FILE...\n"
            "       synctool build [--stamp FILE] INPUT.txt OUTDIR\n"
            "       synctool serve [--port N] [--timeout SECONDS] TRACKS.txt [SCRIPT]\n"
            "\n"
            "Text: 'track NAME' lines, each followed by 'ROW VALUE TYPE' lines\n"
            "      (TYPE: step, linear, smooth, ramp); '#' starts a comment.\n"
            "build --stamp FILE keeps every track file that changed since the build\n"
            "that wrote FILE (an editor's save), and says so, instead of overwriting it.\n"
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
    if (read_whole_file(path, text)) return true;
    fprintf(stderr, "%s: cannot read: %s\n", path, strerror(errno));
    return false;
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

// What a build with a stamp wrote last: track file name -> hash of its bytes.
typedef std::map<std::string, uint64_t> BuildStamp;

#define SYNCTOOL_STAMP_HEADER "# synctool build: the track files it wrote last, and a hash of each\n"

// 64-bit FNV-1a of some bytes: enough to tell a file the build wrote from one it did not.
static uint64_t synctool_hash(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The stamp's records; a missing or unreadable stamp records nothing, so every
// existing file that differs from the text is kept.
static BuildStamp synctool_read_stamp(const char* path) {
    BuildStamp stamp;
    std::string text;
    if (!read_whole_file(path, &text)) return stamp;
    for (const auto& [file, word] : track_text_pairs(text)) {
        char* rest;
        errno = 0;
        uint64_t hash = strtoull(word.c_str(), &rest, 16);
        if (errno == 0 && !*rest && !word.empty()) stamp[file] = hash;
    }
    return stamp;
}

// Writes the stamp: one 'FILE HASH' line per track file.
static bool synctool_write_stamp(const char* path, const BuildStamp& stamp) {
    std::string text = SYNCTOOL_STAMP_HEADER;
    for (const auto& entry : stamp) {
        char hash[17];
        snprintf(hash, sizeof hash, "%016llx", (unsigned long long)entry.second);
        text += entry.first + " " + hash + "\n";
    }
    bool ok = write_file_atomically(path, text.data(), text.size());
    if (!ok) fprintf(stderr, "%s: cannot write the build stamp: %s\n", path, strerror(errno));
    return ok;
}

// Prints track files as text, through the demo's own reader.
static int synctool_dump(int count, char** paths) {
    int status = 0;
    for (int i = 0; i < count; i++) {
        std::string path = paths[i];
        size_t slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string name;
        if (!track_text_name_from_file(file, &name)) {
            fprintf(stderr, "%s: not a track file name (sync_NAME.track)\n", path.c_str());
            status = STATUS_FAILED;
            continue;
        }
        // The reader finds the file by the demo's own rule: base name, track name.
        SyncDevice* device = device_create_at((dir + "sync").c_str());
        if (!device) return STATUS_FAILED;
        FILE* probe = fopen(path.c_str(), "rb");
        if (!probe) {
            fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), strerror(errno));
            status = STATUS_FAILED;
            device_destroy(device);
            continue;
        }
        fclose(probe);
        SyncTrack track = {&name[0], nullptr, 0};
        if (load_track_file(device, &track) == 0)
            printf("%s%s", i ? "\n" : "", track_text_format(name, track.keys, track.key_count).c_str());
        else
            status = STATUS_FAILED;
        free(track.keys);
        device_destroy(device);
    }
    return status;
}

// A track's file as the demo writes it.
static std::string synctool_track_bytes(const SyncTrack* track) {
    std::string bytes(track_file_size(track), '\0');
    format_track_file(track, (unsigned char*)&bytes[0]);
    return bytes;
}

// Writes one track file per track of the text into a directory.
static int synctool_build(const char* input, const char* outdir, const char* stamp_path) {
    std::vector<TextTrack> tracks;
    if (!synctool_load_text(input, &tracks)) return STATUS_FAILED;
    struct stat st;
    if (stat(outdir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "%s: not a directory\n", outdir);
        return STATUS_FAILED;
    }
    BuildStamp stamp;
    if (stamp_path) stamp = synctool_read_stamp(stamp_path);
    int status = 0;
    for (TextTrack& t : tracks) {
        std::string file = track_file_path("sync", t.name.c_str());
        std::string path = std::string(outdir) + "/" + file;
        SyncTrack track = {&t.name[0], t.keys.data(), (int32_t)t.keys.size()};
        std::string built = synctool_track_bytes(&track);
        std::string current;
        bool exists = read_whole_file(path.c_str(), &current);
        if (stamp_path) {
            // A file that is neither what the text makes nor what the last
            // build wrote was saved by an editor since: it is kept.
            auto last = stamp.find(file);
            bool ours = last != stamp.end() && last->second == synctool_hash(current);
            if (exists && current != built && !ours) {
                fprintf(stderr,
                        "synctool: kept %s: it changed after the last build; fold it into %s with "
                        "'synctool dump %s', or delete it to take the text's keys\n",
                        path.c_str(), input, path.c_str());
                continue;
            }
        }
        if (!(exists && current == built) && save_track_file(&track, path.c_str()) != 0) {
            status = STATUS_FAILED;
            continue;
        }
        if (stamp_path) stamp[file] = synctool_hash(built);
    }
    if (stamp_path && !synctool_write_stamp(stamp_path, stamp)) status = STATUS_FAILED;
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
                return STATUS_USAGE;
            }
            if (a == "--port")
                options.port = (unsigned)v;
            else
                options.timeout_seconds = v;
        } else if (a.size() > 1 && a[0] == '-') {
            synctool_usage();
            return STATUS_USAGE;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty() || files.size() > 2) {
        synctool_usage();
        return STATUS_USAGE;
    }
    std::vector<TextTrack> tracks;
    if (!synctool_load_text(files[0], &tracks)) return STATUS_FAILED;
    if (files.size() == 2) options.script_path = files[1];
    return serve_run(tracks, options);
}

// Runs the command the first argument names.
int main(int argc, char** argv) {
    if (argc < 2) {
        synctool_usage();
        return STATUS_USAGE;
    }
    std::string command = argv[1];
    if (command == "dump" && argc >= 3) return synctool_dump(argc - 2, argv + 2);
    if (command == "build" && argc == 4) return synctool_build(argv[2], argv[3], nullptr);
    if (command == "build" && argc == 6 && std::string(argv[2]) == "--stamp")
        return synctool_build(argv[4], argv[5], argv[3]);
    if (command == "serve") return synctool_serve(argc - 2, argv + 2);
    synctool_usage();
    return STATUS_USAGE;
}
