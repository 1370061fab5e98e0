// The text form of sync tracks: parsing, checking and printing.
#include "sync/track_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "sync/device.h"

// Turns track text into keys and markers, and back into text. A parse cuts the text into lines and
// each line into word spans, reads the line by its first word, and then applies the rules that
// span lines: no track, key row or marker row given twice, and no key before a track. Formatting
// goes the other way, with names escaped so that they stay one word and values printed so that
// they read back the same. Names are also tied to track file names, and a name counts only when it
// survives the trip to its file name and back. Nothing is kept between calls.
static const char* const TEXT_TYPE_NAMES[KEY_TYPE_COUNT] = {"step", "linear", "smooth", "ramp"};
#define TEXT_FILE_PREFIX "sync_"
#define TEXT_FILE_SUFFIX ".track"
// Longest track file name: what the file system holds in one name (the demo's
// path rule keeps up to 259 bytes whole, but no such file can be made).
#define TEXT_FILE_NAME_MAX 255

// Finds the next word of a line from *at (comments end the words); false when there is none.
static bool text_next_word(const std::string& line, size_t* at, size_t* start, size_t* end) {
    // Works on a local index: *at moves only when a word is found, so another call after false
    // gives false again.
    size_t i = *at;
    while (i < line.size() && isspace((unsigned char)line[i])) i++;
    // '#' is tested only where a word would start, so "a#b" is one word while "a #b" ends after
    // "a".
    if (i >= line.size() || line[i] == '#') return false;
    *start = i;
    while (i < line.size() && !isspace((unsigned char)line[i])) i++;
    *end = *at = i;
    return true;
}

std::vector<std::string> track_text_words(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0, start, end;
    while (text_next_word(line, &at, &start, &end)) words.push_back(line.substr(start, end - start));
    return words;
}

std::vector<std::pair<std::string, std::string>> track_text_pairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    // When the last line has no newline, end is the text's size and start lands one past it, which
    // ends the loop. A carriage return before the newline counts as a blank, so it never becomes
    // part of a word.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> words = track_text_words(text.substr(start, end - start));
        start = end + 1;
        if (words.size() == 2) pairs.emplace_back(std::move(words[0]), std::move(words[1]));
    }
    return pairs;
}

const char* track_text_type_name(int type) {
    // "?" is no key type the parser knows, so text printed from a type out of range is refused
    // when read back.
    return type >= 0 && type < KEY_TYPE_COUNT ? TEXT_TYPE_NAMES[type] : "?";
}

std::string track_text_escape_name(const std::string& name) {
    std::string out;
    // The unsigned type matters: a byte such as 0xC3 held in a signed char would be negative, pass
    // for a character below the blank, and print as more than two hex digits. Bytes from 0x7F up
    // are escaped one by one, and "a b" becomes "a\x20b".
    for (unsigned char c : name) {
        if (c > ' ' && c < 0x7F && c != '\\' && c != '#') {
            out += (char)c;
        } else {
            // Room for the backslash, the x, two digits and the terminator.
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
        // The escape's last digit stands at i + 3, which must still lie inside the word: "\x41"
        // has four characters and passes at i = 0, "\x4" does not.
        if (i + 3 >= word.size() || word[i + 1] != 'x') return false;
        int high = text_hex_digit(word[i + 2]), low = text_hex_digit(word[i + 3]);
        if (high < 0 || low < 0) return false;
        *name += (char)(high * 16 + low);
        // Skips the x and the two digits; the loop's own step passes the backslash.
        i += 3;
    }
    // A name with a zero byte would be cut short wherever it is handed on as a C string, so it is
    // refused here even though its escape is well formed.
    return !name->empty() && name->find('\0') == std::string::npos;
}

std::string track_text_format_value(float value) {
    char text[32];
    // Nine significant digits are enough to tell any two floats apart, so the last try always
    // reads back. 0.1f stops at six digits as "0.1"; one third needs eight, "0.33333334". NaN
    // equals nothing, itself included, so it is tested apart to stop at the first try.
    for (int digits = 6; digits <= 9; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, (double)value);
        if (strtof(text, nullptr) == value || std::isnan(value)) break;
    }
    return text;
}

// Parses a key from three words, each given by its start and length in a
// terminated text where a blank or the end follows it.
static bool text_parse_key_words(const char* row, size_t row_length, const char* value, size_t value_length,
                                 const char* type, size_t type_length, TrackKey* key, std::string* error) {
    char* end;
    // strtoll reports a number out of range through errno but never clears it, so an older error
    // would otherwise be taken for this row's.
    errno = 0;
    long long r = strtoll(row, &end, 10);
    // The number must use up the whole word: "12x" stops at the x and is refused. An empty word
    // would pass that test, as end stays at its start, hence the separate test of the length.
    if (end != row + row_length || row_length == 0 || errno || r < INT32_MIN || r > INT32_MAX) {
        *error = "row '" + std::string(row, row_length) + "' is not a whole number in the 32-bit range";
        return false;
    }
    errno = 0;
    float v = strtof(value, &end);
    if (end != value + value_length || value_length == 0 || errno == ERANGE) {
        *error = "value '" + std::string(value, value_length) + "' is not a number a float can hold";
        return false;
    }
    int t = -1;
    // The lengths are compared first, so memcmp never reads past the end of a type name and "ste"
    // does not match "step".
    for (int i = 0; i < KEY_TYPE_COUNT; i++)
        if (strlen(TEXT_TYPE_NAMES[i]) == type_length && memcmp(type, TEXT_TYPE_NAMES[i], type_length) == 0) t = i;
    if (t < 0) {
        *error = "key type '" + std::string(type, type_length) + "' is not step, linear, smooth or ramp";
        return false;
    }
    // The key is written only after all three words have passed, so a failure leaves the caller's
    // key as it was.
    key->row = (int32_t)r;
    key->value = v;
    key->type = (KeyType)t;
    return true;
}

bool track_text_parse_key(const std::string& row, const std::string& value, const std::string& type, TrackKey* key,
                          std::string* error) {
    return text_parse_key_words(row.c_str(), row.size(), value.c_str(), value.size(), type.c_str(), type.size(), key,
                                error);
}

// The file name the demo gives a track, or empty when the path rule would cut it.
static std::string text_file_name(const std::string& name) {
    // Decodes the file name again and compares: a name that was cut, or that decodes to something
    // else, does not come back equal and yields the empty string.
    std::string file = track_file_path("sync", name.c_str());
    std::string back;
    if (!track_text_name_from_file(file, &back) || back != name) return "";
    return file;
}

std::string track_text_format_marker(int32_t row, const std::string& name) {
    return TRACK_TEXT_MARKER_WORD " " + std::to_string(row) + " " + track_text_escape_name(name);
}

bool track_text_name_fits(const std::string& name) {
    // The order counts: text_file_name passes the name on as a C string, so zero bytes are ruled
    // out before it is called.
    return !name.empty() && name.find('\0') == std::string::npos && !text_file_name(name).empty();
}

bool track_text_read_line(const std::string& line, TrackTextLine* out, std::string* error) {
    // A line of more than three words is malformed whatever it holds: four spans tell it.
    size_t starts[4], ends[4];
    size_t count = 0, at = 0;
    while (count < 4 && text_next_word(line, &at, &starts[count], &ends[count])) count++;
    // Set before any check, so a refused line also leaves the kind blank. Only the spans of words
    // that were found are written; the others keep what a reused TrackTextLine held.
    out->kind = TRACK_TEXT_BLANK;
    if (count == 0) return true;
    for (size_t i = 0; i < count && i < 3; i++) {
        out->word_start[i] = starts[i];
        out->word_end[i] = ends[i];
    }
    // The first word alone decides the kind of line. Neither "track" nor "marker" can be read as a
    // row, so no key line is mistaken for one of them.
    if (line.compare(starts[0], ends[0] - starts[0], "track") == 0) {
        if (count != 2 || !track_text_unescape_name(line.substr(starts[1], ends[1] - starts[1]), &out->name)) {
            *error = "expected 'track NAME' with one name";
            return false;
        }
        out->kind = TRACK_TEXT_TRACK;
        return true;
    }
    if (line.compare(starts[0], ends[0] - starts[0], TRACK_TEXT_MARKER_WORD) == 0) {
        char* end;
        errno = 0;
        long long row = count == 3 ? strtoll(line.c_str() + starts[1], &end, 10) : 0;
        // The count is tested first because end and the later spans are set only when there are
        // three words.
        if (count != 3 || end != line.c_str() + ends[1] || errno || row < INT32_MIN || row > INT32_MAX ||
            !track_text_unescape_name(line.substr(starts[2], ends[2] - starts[2]), &out->name)) {
            *error = "expected 'marker ROW NAME' with a 32-bit row and one name";
            return false;
        }
        // Only the row means anything for a marker; the value and the type are filler.
        out->key = TrackKey{(int32_t)row, 0, KEY_TYPE_STEP};
        out->kind = TRACK_TEXT_MARKER;
        return true;
    }
    if (count != 3) {
        *error = "expected 'track NAME' or 'ROW VALUE TYPE'";
        return false;
    }
    const char* text = line.c_str();
    if (!text_parse_key_words(text + starts[0], ends[0] - starts[0], text + starts[1], ends[1] - starts[1], text + starts[2],
                              ends[2] - starts[2], &out->key, error))
        return false;
    // A key line leaves out->name alone, so after one the name may still be that of an earlier
    // line.
    out->kind = TRACK_TEXT_KEY;
    return true;
}

// The keys of the track being read, and the line of each, to name the first
// line of a row given twice. Rows usually come in order, so a hash of the rows
// is only built once one comes out of order.
struct TextKeyLines {
    // Filled only while in_order holds; after that, new lines go into line_of_row instead.
    std::vector<int> lines;  // parallel to the track's keys
    std::unordered_map<int32_t, int> line_of_row;
    bool in_order = true;
};

// The line that already holds a key at row, or 0.
static int text_key_line(const TextTrack& track, TextKeyLines* seen, int32_t row) {
    // While the rows rise, the first test answers without a search. With rows 0, 64, 32, the 32 is
    // not above 64 and the search does not find it, so both earlier rows move into the hash and
    // in_order goes false. With 0, 64, 0 the search finds the first key and returns its line. Line
    // numbers start at 1, which leaves 0 free to mean none.
    if (seen->in_order) {
        if (track.keys.empty() || row > track.keys.back().row) return 0;
        auto at = std::lower_bound(track.keys.begin(), track.keys.end(), row,
                                   [](const TrackKey& k, int32_t r) { return k.row < r; });
        if (at != track.keys.end() && at->row == row) return seen->lines[(size_t)(at - track.keys.begin())];
        seen->in_order = false;
        for (size_t i = 0; i < track.keys.size(); i++) seen->line_of_row[track.keys[i].row] = seen->lines[i];
        return 0;
    }
    auto found = seen->line_of_row.find(row);
    return found == seen->line_of_row.end() ? 0 : found->second;
}

bool track_text_parse(const std::string& text, const std::string& label, std::vector<TextTrack>* tracks,
                      std::string* error, std::vector<TextMarker>* markers) {
    // The results are cleared at once and filled as the lines are read, so after a failure they
    // hold what came before the bad line, not yet sorted.
    tracks->clear();
    std::unordered_map<int32_t, int> marker_lines;
    if (markers) markers->clear();
    std::unordered_map<std::string, int> track_lines;
    TextKeyLines seen;
    size_t start = 0;
    int line_number = 0;
    TrackTextLine line;
    std::string bytes;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        bytes.assign(text, start, end - start);
        start = end + 1;
        line_number++;
        std::string where = label + ":" + std::to_string(line_number) + ": ";
        std::string why;
        if (!track_text_read_line(bytes, &line, &why)) {
            *error = where + why;
            return false;
        }
        if (line.kind == TRACK_TEXT_BLANK) continue;
        if (line.kind == TRACK_TEXT_MARKER) {
            // Even when the caller wants no markers, a malformed marker line has already been
            // refused above; only the test for two on one row is skipped.
            if (!markers) continue;
            auto other = marker_lines.find(line.key.row);
            if (other != marker_lines.end()) {
                *error = where + "row " + std::to_string(line.key.row) + " already has a marker at line " +
                         std::to_string(other->second);
                return false;
            }
            marker_lines[line.key.row] = line_number;
            markers->push_back(TextMarker{line.key.row, line.name});
            continue;
        }
        // A word as it is written on the line.
        auto written_word = [&](int i) {
            return bytes.substr(line.word_start[i], line.word_end[i] - line.word_start[i]);
        };
        if (line.kind == TRACK_TEXT_TRACK) {
            std::string written = written_word(1);
            // Looked up by the unescaped name, so "a" and "\x61" count as the same track.
            auto other = track_lines.find(line.name);
            if (other != track_lines.end()) {
                *error = where + "track " + written + " is already given at line " + std::to_string(other->second);
                return false;
            }
            if (!track_text_name_fits(line.name)) {
                *error = where + "track name " + written + " is too long for a track file name";
                return false;
            }
            track_lines[line.name] = line_number;
            tracks->push_back(TextTrack{line.name, {}, line_number});
            // Rows need to be unique only within one track, so each header starts with an empty
            // record.
            seen = TextKeyLines();
            continue;
        }
        if (tracks->empty()) {
            *error = where + "a key before the first 'track NAME' line";
            return false;
        }
        TextTrack& track = tracks->back();
        // Must come before the push: the search expects the lines and the keys to be of equal
        // length, and it may switch the record from the list to the hash, which decides where this
        // line is stored below.
        int before = text_key_line(track, &seen, line.key.row);
        if (before) {
            *error = where + "row " + written_word(0) + " of track " + track_text_escape_name(track.name) +
                     " already has a key at line " + std::to_string(before);
            return false;
        }
        track.keys.push_back(line.key);
        if (seen.in_order)
            seen.lines.push_back(line_number);
        else
            seen.line_of_row[line.key.row] = line_number;
    }
    if (markers)
        std::sort(markers->begin(), markers->end(), [](const TextMarker& a, const TextMarker& b) { return a.row < b.row; });
    for (TextTrack& track : *tracks) {
        // Rows are unique by now, so sorting by row leaves just one possible order. Text already
        // in order costs one pass.
        if (!std::is_sorted(track.keys.begin(), track.keys.end(),
                            [](const TrackKey& a, const TrackKey& b) { return a.row < b.row; }))
            std::sort(track.keys.begin(), track.keys.end(),
                      [](const TrackKey& a, const TrackKey& b) { return a.row < b.row; });
        track.keys.shrink_to_fit();
    }
    return true;
}

std::string track_text_format(const std::string& name, const TrackKey* keys, int count) {
    std::string out = "track " + track_text_escape_name(name) + "\n";
    for (int i = 0; i < count; i++) {
        char line[96];
        // The widths are minimums that line up the columns. The longest row takes 11 characters
        // and the longest value about 15, so a line stays well within the buffer.
        snprintf(line, sizeof line, "%-8d %-14s %s\n", keys[i].row, track_text_format_value(keys[i].value).c_str(),
                 track_text_type_name(keys[i].type));
        out += line;
    }
    return out;
}

bool track_text_name_from_file(const std::string& file_name, std::string* name) {
    size_t prefix = strlen(TEXT_FILE_PREFIX), suffix = strlen(TEXT_FILE_SUFFIX);
    // The length test comes first because the later offsets subtract from the size. The prefix and
    // suffix take 11 characters, so "sync_.track", which has no name in it, is refused.
    if (file_name.size() <= prefix + suffix || file_name.compare(0, prefix, TEXT_FILE_PREFIX) != 0 ||
        file_name.compare(file_name.size() - suffix, suffix, TEXT_FILE_SUFFIX) != 0 ||
        file_name.size() > TEXT_FILE_NAME_MAX)
        return false;
    std::string encoded = file_name.substr(prefix, file_name.size() - prefix - suffix);
    name->clear();
    // A '-' starts an escape of two hex digits: "global-3Aswitch" gives "global:switch". A '-'
    // with fewer than two characters after it is refused.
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
