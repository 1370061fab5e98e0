// The view settings of a document, kept between runs outside its .tracks file.
#include "editor/view/session_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "editor/view/session_ops.h"
#include "sync/track_text.h"

// Turns the view fields of a Session into text and back, and keeps that text in a file per
// document. session_settings_load applies the file if it can be read, then remembers the resulting
// text in settings_text; session_settings_store builds the text afresh and writes only when it
// differs from the remembered one. Load therefore has to come before the first store for a
// document. Numbers read from the file are checked against their ranges before they reach the
// session.
#define SETTINGS_FOLDER "sync-editor"
#define SETTINGS_SUFFIX ".view"
// A resized column's line: "width:NAME PIXELS", the track's name escaped.
#define SETTINGS_WIDTH_PREFIX "width:"
// The largest rows per beat and beats per bar the View menu takes.
#define SETTINGS_BEAT_MAX 64

// The same text serves as the file's content and as the measure of change in
// session_settings_store, so equal settings have to give equal text: a field left out here is
// neither kept nor noticed when it changes.
std::string session_settings_text(const Session* s) {
    std::string out = "# sync-editor view settings of one document\n";
    out += "rows_per_beat " + std::to_string(s->rows_per_beat) + "\n";
    out += "beats_per_bar " + std::to_string(s->beats_per_bar) + "\n";
    out += "rows_per_phrase " + std::to_string(s->rows_per_phrase) + "\n";
    out += "edit_step " + std::to_string(s->edit_step) + "\n";
    out += std::string("follow ") + (s->follow ? "1" : "0") + "\n";
    out += std::string("hear_rows ") + (s->hear_rows ? "1" : "0") + "\n";
    for (const std::string& group : s->folded) out += "fold " + track_text_escape_name(group) + "\n";
    for (const auto& [name, width] : s->column_widths)
        out += SETTINGS_WIDTH_PREFIX + track_text_escape_name(name) + " " + std::to_string(width) + "\n";
    return out;
}

void session_settings_apply(Session* s, const std::string& text) {
    std::vector<std::string> folded;
    bool any_fold = false;
    for (const auto& [name, word] : track_text_pairs(text)) {
        if (name == "fold") {
            std::string group;
            // A group name that cannot be unescaped is dropped, yet the line still counts as a
            // fold line, so the current folds are replaced below.
            if (track_text_unescape_name(word, &group)) folded.push_back(group);
            any_fold = true;
            continue;
        }
        char* rest;
        long value = strtol(word.c_str(), &rest, 10);
        // Trailing characters leave rest short of the end, so "4x" is refused. An empty word would
        // pass that test with value 0, hence the second one.
        if (*rest || word.empty()) continue;
        auto in = [&](long lo, long hi) { return value >= lo && value <= hi; };
        std::string track;
        if (name.rfind(SETTINGS_WIDTH_PREFIX, 0) == 0 &&
            track_text_unescape_name(name.substr(strlen(SETTINGS_WIDTH_PREFIX)), &track) &&
            in(SESSION_COLUMN_WIDTH_MIN, SESSION_COLUMN_WIDTH_MAX))
            session_set_column_width(s, track, (int)value);
        if (name == "rows_per_beat" && in(1, SETTINGS_BEAT_MAX)) s->rows_per_beat = (int)value;
        else if (name == "beats_per_bar" && in(1, SETTINGS_BEAT_MAX)) s->beats_per_bar = (int)value;
        else if (name == "rows_per_phrase" && in(1, SESSION_ROWS_PER_PHRASE_MAX)) s->rows_per_phrase = (int)value;
        else if (name == "edit_step" && in(0, SESSION_EDIT_STEP_MAX)) s->edit_step = (int)value;
        else if (name == "follow" && in(0, 1)) s->follow = value == 1;
        else if (name == "hear_rows" && in(0, 1)) s->hear_rows = value == 1;
    }
    // A text without fold lines leaves the groups folded as they are.
    if (!any_fold) return;
    s->folded.clear();
    // Folded through the session, so the cursor leaves a group that folds.
    for (const std::string& group : folded)
        if (!session_is_folded(s, group)) session_toggle_fold(s, group);
}

int session_column_width(const Session* s, const std::string& track_name, int default_width) {
    for (const auto& [name, width] : s->column_widths)
        if (name == track_name) return width;
    return default_width;
}

void session_set_column_width(Session* s, const std::string& track_name, int width) {
    // Clamped here as well, because a drag can ask for any width while session_settings_apply
    // drops a width outside the range.
    width = std::clamp(width, SESSION_COLUMN_WIDTH_MIN, SESSION_COLUMN_WIDTH_MAX);
    for (auto& [name, kept] : s->column_widths) {
        if (name == track_name) {
            kept = width;
            return;
        }
    }
    s->column_widths.emplace_back(track_name, width);
}

// FNV-1a, 64 bits: a short, stable name for a full path.
static uint64_t session_settings_hash(const std::string& text) {
    // Unsigned bytes keep characters above 127 from being sign-extended, and the product wraps at
    // 64 bits. The result is part of the file name, so another start value or order would lose
    // track of the settings already kept.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::string session_settings_path(const std::string& doc_path) {
    if (doc_path.empty()) return "";
    std::string folder = user_state_folder();
    if (folder.empty()) return "";
    // The full path names the document, wherever it was opened from.
    std::string full = full_path(doc_path);
    // A Windows path may end its folders with either slash.
    size_t slash = doc_path.find_last_of("/\\");
    // Only the last part of the path stays readable: "songs/a.tracks" gives "a.tracks-", 16 hex
    // digits and ".view". The hash keeps files of one name in different folders apart.
    std::string name = slash == std::string::npos ? doc_path : doc_path.substr(slash + 1);
    char hash[20];
    snprintf(hash, sizeof hash, "%016llx", (unsigned long long)session_settings_hash(full));
    return folder + "/" SETTINGS_FOLDER "/" + name + "-" + hash + SETTINGS_SUFFIX;
}

void session_settings_load(Session* s) {
    std::string text, path = session_settings_path(s->doc.path);
    if (!path.empty() && read_whole_file(path.c_str(), &text)) session_settings_apply(s, text);
    // Taken from the session rather than from the file, so unknown or refused lines do not count
    // as a change. With no file, the current settings become the baseline.
    s->settings_text = session_settings_text(s);
}

bool session_settings_store(Session* s) {
    std::string path = session_settings_path(s->doc.path);
    if (path.empty() || session_settings_text(s) == s->settings_text) return false;
    make_parent_folders(path);
    std::string text = session_settings_text(s);
    // A failed write leaves settings_text as it was, so the next call tries again.
    if (!write_file_atomically(path.c_str(), text.data(), text.size())) return false;
    s->settings_text = text;
    return true;
}
