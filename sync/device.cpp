// The sync device: the track table, get-or-create by name, and track files.
#include "sync/device.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/status.h"
#include "sync/check.h"
#include "sync/net.h"

// Longest path or encoded name, plus its terminator.
#define DEVICE_PATH_SIZE 260
#define DEVICE_PATH_MAX (DEVICE_PATH_SIZE - 1)
#define DEVICE_BASE_NAME "sync"
#define DEVICE_FILE_SUFFIX ".track"
// On-disk size of one key: row (4), value (4), type (1), packed.
#define DEVICE_FILE_KEY_SIZE 9
#define DEVICE_FILE_COUNT_SIZE 4
// Bytes read from a track file at a time, so a lying count cannot make the
// reader allocate more than the file really holds.
#define DEVICE_READ_CHUNK 65536

SyncDevice* sync_device = nullptr;

static struct {
    char encoded_name[DEVICE_PATH_SIZE];
    char path[DEVICE_PATH_SIZE];
} _device;

// The file hooks every new device starts with: the C library's own streams.
// Opens a file as a stream.
static void* device_fopen(const char* path, const char* mode) {
    return fopen(path, mode);
}

// Reads items from a stream.
static size_t device_fread(void* destination, size_t size, size_t count, void* stream) {
    return fread(destination, size, count, (FILE*)stream);
}

// Closes a stream.
static int device_fclose(void* stream) {
    return fclose((FILE*)stream);
}

SyncDevice* device_create_at(const char* base) {
    SyncDevice* d = (SyncDevice*)malloc(sizeof(SyncDevice));
    if (!d) return nullptr;
    d->base_name = strdup(base);
    if (!d->base_name) {
        free(d);
        return nullptr;
    }
    d->track_table = nullptr;
    d->num_tracks = 0;
    d->last_sent_row = -1;
    d->editor_socket = INVALID_SOCKET;
    d->file_hooks.open_stream = device_fopen;
    d->file_hooks.read_stream = device_fread;
    d->file_hooks.close_stream = device_fclose;
    return d;
}

SyncDevice* device_create(void) { return device_create_at(encode_track_name(DEVICE_BASE_NAME)); }

void device_destroy(SyncDevice* d) {
    if (!d) return;
    if (d->editor_socket != INVALID_SOCKET) net_close(d->editor_socket);
    for (size_t i = 0; i < d->num_tracks; i++) {
        free(d->track_table[i]->name);
        free(d->track_table[i]->keys);
        free(d->track_table[i]);
    }
    free(d->track_table);
    free(d->base_name);
    free(d);
}

int find_track(SyncDevice* d, const char* name) {
    for (size_t i = 0; i < d->num_tracks; i++)
        if (strcmp(d->track_table[i]->name, name) == 0) return (int)i;
    return -1;
}

int add_track(SyncDevice* d, const char* name) {
    SYNC_CHECK(find_track(d, name) < 0);
    if (d->num_tracks >= (size_t)INT_MAX || d->num_tracks + 1 > SIZE_MAX / sizeof(SyncTrack*)) return -1;
    SyncTrack* t = (SyncTrack*)malloc(sizeof(SyncTrack));
    char* copy = strdup(name);
    SyncTrack** table = nullptr;
    if (t && copy) table = (SyncTrack**)realloc(d->track_table, (d->num_tracks + 1) * sizeof(SyncTrack*));
    if (!table) {
        // Nothing is changed when any part cannot be had.
        free(t);
        free(copy);
        return -1;
    }
    t->name = copy;
    t->keys = nullptr;
    t->key_count = 0;
    d->track_table = table;
    d->track_table[d->num_tracks++] = t;
    return (int)(d->num_tracks - 1);
}

SyncTrack* device_get_track(const char* name) {
    SyncDevice* d = sync_device;
    int i = find_track(d, name);
    if (i >= 0) return d->track_table[i];
    i = add_track(d, name);
    if (i < 0) {
        // Every caller evaluates the track it gets every frame; there is no way on without it.
        fprintf(stderr, "out of memory creating track %s\n", name);
        fflush(stderr);
        exit(STATUS_FATAL);
    }
    SyncTrack* t = d->track_table[i];
    if (d->editor_socket == INVALID_SOCKET)
        load_track_file(d, t);
    else
        request_track(d, t);
    return t;
}

const char* encode_track_name(const char* name) {
    static const char hex[] = "0123456789ABCDEF";
    char* out = _device.encoded_name;
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) {
        unsigned char c = *p;
        bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                     c == '_';
        if (plain) {
            if (n >= DEVICE_PATH_MAX) break;
            out[n++] = (char)c;
        } else {
            if (n >= DEVICE_PATH_MAX - 2) break;
            out[n++] = '-';
            out[n++] = hex[c >> 4];
            out[n++] = hex[c & 15];
        }
    }
    out[n] = '\0';
    return out;
}

// Appends as much of text to the path buffer as keeps it within DEVICE_PATH_MAX characters.
static void device_path_append(char* path, const char* text) {
    size_t n = strlen(path);
    while (*text && n < DEVICE_PATH_MAX) path[n++] = *text++;
    path[n] = '\0';
}

const char* track_file_path(const char* base, const char* name) {
    char* path = _device.path;
    path[0] = '\0';
    device_path_append(path, base);
    device_path_append(path, "_");
    device_path_append(path, encode_track_name(name));
    device_path_append(path, DEVICE_FILE_SUFFIX);
    return path;
}

// Reads a little-endian 32-bit field.
static uint32_t device_get_u32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Writes a little-endian 32-bit field.
static void device_put_u32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// Empties a track, giving its keys back.
static void device_clear_track(SyncTrack* t) {
    free(t->keys);
    t->keys = nullptr;
    t->key_count = 0;
}

// Reads up to want bytes from the stream into a buffer grown as bytes arrive,
// after the prefix_size bytes of prefix; returns the buffer (null when out of
// memory) and the bytes read after the prefix in *got.
static unsigned char* device_read_bytes(const FileHooks* hooks, void* stream, size_t want, size_t* got,
                                        const unsigned char* prefix, size_t prefix_size) {
    unsigned char* bytes = (unsigned char*)malloc(prefix_size + 1);
    if (!bytes) return nullptr;
    memcpy(bytes, prefix, prefix_size);
    *got = 0;
    while (*got < want) {
        size_t chunk = want - *got < DEVICE_READ_CHUNK ? want - *got : DEVICE_READ_CHUNK;
        unsigned char* grown = (unsigned char*)realloc(bytes, prefix_size + *got + chunk);
        if (!grown) {
            free(bytes);
            return nullptr;
        }
        bytes = grown;
        size_t n = hooks->read_stream(bytes + prefix_size + *got, 1, chunk, stream);
        *got += n;
        if (n < chunk) break;
    }
    return bytes;
}

// Checks packed key bytes against the key invariants; null when they hold, else why not.
static const char* device_check_keys(const unsigned char* bytes, int32_t count, char* why, size_t why_size) {
    for (int32_t i = 0; i < count; i++) {
        const unsigned char* k = bytes + (size_t)i * DEVICE_FILE_KEY_SIZE;
        int32_t row = (int32_t)device_get_u32(k);
        int type = (signed char)k[8];
        if (type < 0 || type >= KEY_TYPE_COUNT) {
            snprintf(why, why_size, "key %d has type %d, not 0 to 3", i, type);
            return why;
        }
        if (i > 0 && row <= (int32_t)device_get_u32(k - DEVICE_FILE_KEY_SIZE)) {
            snprintf(why, why_size, "key %d at row %d does not come after row %d", i, row,
                     (int32_t)device_get_u32(k - DEVICE_FILE_KEY_SIZE));
            return why;
        }
    }
    return nullptr;
}

int parse_track_file(const unsigned char* bytes, size_t size, TrackKey** keys, int32_t* key_count, char* why,
                     size_t why_size) {
    *keys = nullptr;
    *key_count = 0;
    why[0] = '\0';
    if (size == 0) return 0;
    if (size < DEVICE_FILE_COUNT_SIZE) {
        snprintf(why, why_size, "shorter than its key count");
        return -1;
    }
    int32_t count = (int32_t)device_get_u32(bytes);
    const unsigned char* key_bytes = bytes + DEVICE_FILE_COUNT_SIZE;
    size_t held = (size - DEVICE_FILE_COUNT_SIZE) / DEVICE_FILE_KEY_SIZE;
    if (count < 0) {
        snprintf(why, why_size, "negative key count %d", count);
        return -1;
    }
    if ((size_t)count > held) {
        snprintf(why, why_size, "holds %zu of the %d keys its count gives", held, count);
        return -1;
    }
    if (device_check_keys(key_bytes, count, why, why_size)) return -1;
    if (count == 0) return 0;
    TrackKey* parsed = (TrackKey*)malloc(sizeof(TrackKey) * (size_t)count);
    if (!parsed) return -1;
    for (int32_t i = 0; i < count; i++) {
        const unsigned char* k = key_bytes + (size_t)i * DEVICE_FILE_KEY_SIZE;
        uint32_t value_bits = device_get_u32(k + 4);
        parsed[i].row = (int32_t)device_get_u32(k);
        memcpy(&parsed[i].value, &value_bits, sizeof parsed[i].value);
        parsed[i].type = (KeyType)(signed char)k[8];
    }
    *keys = parsed;
    *key_count = count;
    return 0;
}

size_t track_file_size(const SyncTrack* t) {
    return DEVICE_FILE_COUNT_SIZE + (size_t)t->key_count * DEVICE_FILE_KEY_SIZE;
}

void format_track_file(const SyncTrack* t, unsigned char* bytes) {
    device_put_u32(bytes, (uint32_t)t->key_count);
    unsigned char* k = bytes + DEVICE_FILE_COUNT_SIZE;
    for (int32_t i = 0; i < t->key_count; i++, k += DEVICE_FILE_KEY_SIZE) {
        uint32_t value_bits;
        memcpy(&value_bits, &t->keys[i].value, sizeof value_bits);
        device_put_u32(k, (uint32_t)t->keys[i].row);
        device_put_u32(k + 4, value_bits);
        k[8] = (unsigned char)t->keys[i].type;
    }
}

// Reads and parses a track file through the device's file hooks. 1 when the
// file cannot be opened; -1 when it cannot be read or is refused (why says
// why, empty when out of memory); 0 with the keys in *keys and *count.
static int device_read_track_file(SyncDevice* d, const char* path, TrackKey** keys, int32_t* count, char* why,
                                  size_t why_size) {
    void* stream = d->file_hooks.open_stream(path, "rb");
    if (!stream) return 1;

    // The count is read first and then only the keys it gives, so a file
    // with bytes after its keys costs no more than its keys.
    unsigned char count_bytes[DEVICE_FILE_COUNT_SIZE];
    size_t got = d->file_hooks.read_stream(count_bytes, 1, sizeof count_bytes, stream);
    int32_t claimed = got == sizeof count_bytes ? (int32_t)device_get_u32(count_bytes) : 0;
    size_t want = claimed > 0 ? (size_t)claimed * DEVICE_FILE_KEY_SIZE : 0;
    size_t key_bytes = 0;
    unsigned char* bytes = device_read_bytes(&d->file_hooks, stream, want, &key_bytes, count_bytes, got);
    d->file_hooks.close_stream(stream);
    why[0] = '\0';
    if (!bytes) return -1;
    int result = parse_track_file(bytes, got + key_bytes, keys, count, why, why_size);
    free(bytes);
    return result;
}

int load_track_file(SyncDevice* d, SyncTrack* t) {
    const char* path = track_file_path(d->base_name, t->name);
    TrackKey* keys = nullptr;
    int32_t count = 0;
    char why[96];
    int result = device_read_track_file(d, path, &keys, &count, why, sizeof why);
    if (result > 0) return -1;
    device_clear_track(t);
    t->keys = keys;
    t->key_count = count;
    if (result != 0 && why[0]) {
        fprintf(stderr, "%s: track file refused, track left empty: %s\n", path, why);
        fflush(stderr);
    }
    return result;
}

int reload_track_file(SyncDevice* d, SyncTrack* t) {
    const char* path = track_file_path(d->base_name, t->name);
    TrackKey* keys = nullptr;
    int32_t count = 0;
    char why[96];
    int result = device_read_track_file(d, path, &keys, &count, why, sizeof why);
    if (result == 0) {
        device_clear_track(t);
        t->keys = keys;
        t->key_count = count;
        return 0;
    }
    if (result > 0)
        fprintf(stderr, "%s: track file cannot be read, previous keys kept: %s\n", path, strerror(errno));
    else
        fprintf(stderr, "%s: track file refused, previous keys kept: %s\n", path, why[0] ? why : "out of memory");
    fflush(stderr);
    return -1;
}

int save_track_file(const SyncTrack* t, const char* path) {
    size_t size = track_file_size(t);
    unsigned char* bytes = (unsigned char*)malloc(size);
    if (!bytes) {
        fprintf(stderr, "%s: track file not written: out of memory\n", path);
        fflush(stderr);
        return -1;
    }
    format_track_file(t, bytes);
    // Written beside the old file and moved over it only when complete, so an
    // interrupted save leaves the previous file as it was.
    bool ok = write_file_atomically(path, bytes, size);
    free(bytes);
    if (!ok) {
        fprintf(stderr, "%s: track file not written: %s\n", path, strerror(errno));
        fflush(stderr);
        return -1;
    }
    return 0;
}
