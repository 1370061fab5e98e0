// The text form of sync tracks: what the choreography is written in and what
// synctool prints.
//
//     # a comment runs from '#' to the end of the line
//     track global:switch          # a track, then its keys
//     0     0     step             # ROW VALUE TYPE
//     64    1     step
//     marker 128 drop              # a named row of the whole show
//
// ROW is a signed 32-bit integer, VALUE a decimal float, TYPE one of step,
// linear, smooth and ramp. A marker names a row for people (the editor's
// markers); it belongs to no track, and readers of keys skip it. A '#' starts
// a comment at the start of a line or after a blank. Track and marker names
// are single words; a byte that is not a printable non-blank ASCII character,
// and '\' and '#', are written as \xHH.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sync/track.h"

// What one line of the text holds.
enum TrackTextLineKind {
    TRACK_TEXT_BLANK,  // only blanks and perhaps a comment
    TRACK_TEXT_TRACK,  // "track NAME"
    TRACK_TEXT_KEY,    // "ROW VALUE TYPE"
    TRACK_TEXT_MARKER, // "marker ROW NAME": a named row, in key.row and name
};

// One line read by track_text_read_line. Offsets count from the start of the
// line, so a writer can put new words where the old ones stood and keep the
// blanks and the comment around them.
struct TrackTextLine {
    TrackTextLineKind kind;
    size_t word_start[3];  // where the first three words start (a key's row, value and type)
    size_t word_end[3];    // and where each ends
    std::string name;      // the track's name, unescaped
    TrackKey key;
};

struct TextTrack {
    std::string name;
    std::vector<TrackKey> keys;  // sorted by row, no two on one row
    int line;                    // where the track's header stands
};

// A named row of the show, from a "marker ROW NAME" line.
struct TextMarker {
    int32_t row;
    std::string name;
};

// Parses a whole text; on failure returns false with "LABEL:LINE: message" in *error.
// The markers, sorted by row, go to *markers when it is given (two on one row are refused).
bool track_text_parse(const std::string& text, const std::string& label, std::vector<TextTrack>* tracks,
                      std::string* error, std::vector<TextMarker>* markers = nullptr);
// Reads one line (without its newline); false with a message in *error when it is
// neither blank, a track header nor a key. Checks nothing that needs other lines.
bool track_text_read_line(const std::string& line, TrackTextLine* out, std::string* error);
// True when a track of this name can be written in the text and read back, and
// has a track file name of its own (not cut by the file name rule).
bool track_text_name_fits(const std::string& name);
// Parses one line's words (comments removed, blanks split); the words of an empty line are none.
std::vector<std::string> track_text_words(const std::string& line);
// The lines of two words of a text ("NAME VALUE", comments removed), in order;
// every other line is left out. For the small settings files kept beside tracks.
std::vector<std::pair<std::string, std::string>> track_text_pairs(const std::string& text);
// Parses a row, a value and a type word; false with a message in *error when one is malformed.
bool track_text_parse_key(const std::string& row, const std::string& value, const std::string& type, TrackKey* key,
                          std::string* error);
// A track name as written in the text (escaped).
std::string track_text_escape_name(const std::string& name);
// A track name from its written form; false when an escape is malformed.
bool track_text_unescape_name(const std::string& word, std::string* name);
// The shortest decimal form of a value that reads back to the same float.
std::string track_text_format_value(float value);
// The name of a key type, e.g. "linear".
const char* track_text_type_name(int type);
// One track in the text form: its header line and one line per key.
std::string track_text_format(const std::string& name, const TrackKey* keys, int count);
// The first word of a marker's line.
#define TRACK_TEXT_MARKER_WORD "marker"
// A marker's line: "marker ROW NAME", the name escaped as a track's.
std::string track_text_format_marker(int32_t row, const std::string& name);
// The track name whose file name is the given one ("sync_NAME.track"), when the name encodes back to it.
bool track_text_name_from_file(const std::string& file_name, std::string* name);
