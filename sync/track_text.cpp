// The text form of sync tracks: parsing, checking and printing.
#include "sync/track_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sync/device.h"

static const char* const TEXT_TYPE_NAMES[KEY_TYPE_COUNT] = {"step", "linear", "smooth", "ramp"};
#define TEXT_FILE_PREFIX "sync_"
#define TEXT_FILE_SUFFIX ".track"
// Longest track file name: what the file system holds in one name (the demo's
// path rule keeps up to 259 bytes whole, but no such file can be made).
#define TEXT_FILE_NAME_MAX 255

std::vector<std::string> track_text_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace((unsigned char)line[i])) i++;
        if (i >= line.size() || line[i] == '#') break;
        size_t start = i;
        while (i < line.size() && !isspace((unsigned char)line[i])) i++;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

const char* track_text_type_name(int type) {
    return type >= 0 && type < KEY_TYPE_COUNT ? TEXT_TYPE_NAMES[type] : "?";
}

std::string track_text_escape_name(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c > ' ' && c < 0x7F && c != '\\' && c != '#') {
            out += (char)c;
        } else {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

// Value of one hexadecimal digit, or -1.
static int text_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool track_text_unescape_name(const std::string& word, std::string* name) {
    name->clear();
    for (size_t i = 0; i < word.size(); i++) {
        if (word[i] != '\\') {
            *name += word[i];
            continue;
        }
        if (i + 3 >= word.size() || word[i + 1] != 'x') return false;
        int high = text_hex_digit(word[i + 2]), low = text_hex_digit(word[i + 3]);
        if (high < 0 || low < 0) return false;
        *name += (char)(high * 16 + low);
        i += 3;
    }
    return !name->empty() && name->find('\0') == std::string::npos;
}

std::string track_text_format_value(float value) {
    char text[32];
    for (int digits = 6; digits <= 9; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, (double)value);
        if (strtof(text, nullptr) == value || std::isnan(value)) break;
    }
    return text;
}

bool track_text_parse_key(const std::string& row, const std::string& value, const std::string& type, TrackKey* key,
                          std::string* error) {
    char* end;
    errno = 0;
    long long r = strtoll(row.c_str(), &end, 10);
    if (*end || row.empty() || errno || r < INT32_MIN || r > INT32_MAX) {
        *error = "row '" + row + "' is not a whole number in the 32-bit range";
        return false;
    }
    errno = 0;
    float v = strtof(value.c_str(), &end);
    if (*end || value.empty() || errno == ERANGE) {
        *error = "value '" + value + "' is not a number a float can hold";
        return false;
    }
    int t = -1;
    for (int i = 0; i < KEY_TYPE_COUNT; i++)
        if (type == TEXT_TYPE_NAMES[i]) t = i;
    if (t < 0) {
        *error = "key type '" + type + "' is not step, linear, smooth or ramp";
        return false;
    }
    key->row = (int32_t)r;
    key->value = v;
    key->type = (KeyType)t;
    return true;
}

// The file name the demo gives a track, or empty when the path rule would cut it.
static std::string text_file_name(const std::string& name) {
    std::string file = track_file_path("sync", name.c_str());
    std::string back;
    if (!track_text_name_from_file(file, &back) || back != name) return "";
    return file;
}

bool track_text_parse(const std::string& text, const std::string& label, std::vector<TextTrack>* tracks,
                      std::string* error) {
    tracks->clear();
    std::vector<int> key_lines;  // line of each key of the current track, parallel to its keys
    size_t start = 0;
    int line_number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line_number++;
        std::string where = label + ":" + std::to_string(line_number) + ": ";
        std::vector<std::string> words = track_text_words(line);
        if (words.empty()) continue;
        if (words[0] == "track") {
            TextTrack track;
            if (words.size() != 2 || !track_text_unescape_name(words[1], &track.name)) {
                *error = where + "expected 'track NAME' with one name";
                return false;
            }
            for (const TextTrack& other : *tracks)
                if (other.name == track.name) {
                    *error = where + "track " + words[1] + " is already given at line " + std::to_string(other.line);
                    return false;
                }
            if (text_file_name(track.name).empty()) {
                *error = where + "track name " + words[1] + " is too long for a track file name";
                return false;
            }
            track.line = line_number;
            tracks->push_back(track);
            key_lines.clear();
            continue;
        }
        if (words.size() != 3) {
            *error = where + "expected 'track NAME' or 'ROW VALUE TYPE'";
            return false;
        }
        if (tracks->empty()) {
            *error = where + "a key before the first 'track NAME' line";
            return false;
        }
        TrackKey key;
        std::string why;
        if (!track_text_parse_key(words[0], words[1], words[2], &key, &why)) {
            *error = where + why;
            return false;
        }
        TextTrack& track = tracks->back();
        for (size_t i = 0; i < track.keys.size(); i++)
            if (track.keys[i].row == key.row) {
                *error = where + "row " + words[0] + " of track " + track_text_escape_name(track.name) +
                         " already has a key at line " + std::to_string(key_lines[i]);
                return false;
            }
        track.keys.push_back(key);
        key_lines.push_back(line_number);
    }
    for (TextTrack& track : *tracks)
        std::sort(track.keys.begin(), track.keys.end(),
                  [](const TrackKey& a, const TrackKey& b) { return a.row < b.row; });
    return true;
}

std::string track_text_format(const std::string& name, const TrackKey* keys, int count) {
    std::string out = "track " + track_text_escape_name(name) + "\n";
    for (int i = 0; i < count; i++) {
        char line[96];
        snprintf(line, sizeof line, "%-8d %-14s %s\n", keys[i].row, track_text_format_value(keys[i].value).c_str(),
                 track_text_type_name(keys[i].type));
        out += line;
    }
    return out;
}

bool track_text_name_from_file(const std::string& file_name, std::string* name) {
    size_t prefix = strlen(TEXT_FILE_PREFIX), suffix = strlen(TEXT_FILE_SUFFIX);
    if (file_name.size() <= prefix + suffix || file_name.compare(0, prefix, TEXT_FILE_PREFIX) != 0 ||
        file_name.compare(file_name.size() - suffix, suffix, TEXT_FILE_SUFFIX) != 0 ||
        file_name.size() > TEXT_FILE_NAME_MAX)
        return false;
    std::string encoded = file_name.substr(prefix, file_name.size() - prefix - suffix);
    name->clear();
    for (size_t i = 0; i < encoded.size(); i++) {
        if (encoded[i] != '-') {
            *name += encoded[i];
            continue;
        }
        if (i + 2 >= encoded.size()) return false;
        int high = text_hex_digit(encoded[i + 1]), low = text_hex_digit(encoded[i + 2]);
        if (high < 0 || low < 0) return false;
        *name += (char)(high * 16 + low);
        i += 2;
    }
    // Only the demo's own spelling counts: the name must encode back to exactly this.
    return !name->empty() && name->find('\0') == std::string::npos && encode_track_name(name->c_str()) == encoded;
}
