// The editor's document: tracks, keys, cursor, clipboard, history and text.
#include "editor/document/document.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "base/files.h"
#include "sync/device.h"
#include "sync/track_text.h"

#define DOC_RECOVERY_SUFFIX ".recovery"
#define DOC_UNTITLED_RECOVERY "untitled.tracks" DOC_RECOVERY_SUFFIX
// A track's changes are merged into its keys in one pass once they are this
// many; fewer go in one by one.
#define DOC_MERGE_THRESHOLD 16
// How a key line is written when its track has no key line to take the layout of.
#define DOC_ROW_WIDTH 8
#define DOC_VALUE_WIDTH 14

static bool doc_row_less(const TrackKey& a, const TrackKey& b) {
    return a.row < b.row;
}

static bool doc_change_less(const KeyChange& a, const KeyChange& b) {
    return a.track != b.track ? a.track < b.track : a.before.row < b.before.row;
}

// Same row, value (to the bit) and type.
static bool doc_same_key(const TrackKey& a, const TrackKey& b) {
    return a.row == b.row && a.type == b.type && memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

void doc_init(Document* doc) {
    *doc = Document();
    doc->cursor = {0, 0};
    doc->anchor = {0, 0};
    doc->next_serial = 1;
}

static std::string doc_write_text(const Document* doc, std::vector<DocLeftComment>* left);

// ---- tracks and keys ----

int doc_find_track(const Document* doc, const std::string& name) {
    for (size_t i = 0; i < doc->tracks.size(); i++)
        if (doc->tracks[i].name == name) return (int)i;
    return -1;
}

int doc_track_for_name(Document* doc, const std::string& name) {
    int found = doc_find_track(doc, name);
    if (found >= 0) return found;
    doc->tracks.push_back(DocTrack{name, {}});
    doc->tracks_added = true;
    doc->revision++;
    return (int)doc->tracks.size() - 1;
}

SyncTrack doc_sync_track(const DocTrack* track) {
    SyncTrack t;
    t.name = const_cast<char*>(track->name.c_str());
    t.keys = const_cast<TrackKey*>(track->keys.data());
    t.key_count = (int32_t)track->keys.size();
    return t;
}

const TrackKey* doc_key_at(const DocTrack* track, int32_t row) {
    SyncTrack t = doc_sync_track(track);
    int32_t i = locate_key(&t, row);
    return i >= 0 ? &track->keys[(size_t)i] : nullptr;
}

std::vector<int> doc_all_columns(const Document* doc) {
    std::vector<int> columns(doc->tracks.size());
    for (size_t i = 0; i < columns.size(); i++) columns[i] = (int)i;
    return columns;
}

// Index of the first key at or after row.
static size_t doc_lower_bound(const DocTrack* track, int32_t row) {
    TrackKey probe = {row, 0, KEY_TYPE_STEP};
    return (size_t)(std::lower_bound(track->keys.begin(), track->keys.end(), probe, doc_row_less) - track->keys.begin());
}

// Brings one track's keys to the state its changes give, forward (after) or back (before).
static void doc_apply_track(DocTrack* track, const KeyChange* changes, size_t count, bool forward) {
    if (count < DOC_MERGE_THRESHOLD) {
        for (size_t i = 0; i < count; i++) {
            const KeyChange& c = changes[i];
            bool present = forward ? c.has : c.had;
            const TrackKey& key = forward ? c.after : c.before;
            size_t at = doc_lower_bound(track, c.before.row);
            bool there = at < track->keys.size() && track->keys[at].row == c.before.row;
            if (present && there)
                track->keys[at] = key;
            else if (present)
                track->keys.insert(track->keys.begin() + (long)at, key);
            else if (there)
                track->keys.erase(track->keys.begin() + (long)at);
        }
        return;
    }
    // Both lists are sorted by row: one pass makes the new key array.
    std::vector<TrackKey> merged;
    merged.reserve(track->keys.size() + count);
    size_t k = 0;
    for (size_t i = 0; i < count; i++) {
        const KeyChange& c = changes[i];
        while (k < track->keys.size() && track->keys[k].row < c.before.row) merged.push_back(track->keys[k++]);
        if (k < track->keys.size() && track->keys[k].row == c.before.row) k++;
        if (forward ? c.has : c.had) merged.push_back(forward ? c.after : c.before);
    }
    while (k < track->keys.size()) merged.push_back(track->keys[k++]);
    merged.shrink_to_fit();
    track->keys.swap(merged);
}

// Applies sorted changes to the tracks and hands them to the link's outbox.
static void doc_apply_changes(Document* doc, const std::vector<KeyChange>& changes, bool forward) {
    size_t start = 0;
    while (start < changes.size()) {
        size_t end = start;
        while (end < changes.size() && changes[end].track == changes[start].track) end++;
        doc_apply_track(&doc->tracks[(size_t)changes[start].track], &changes[start], end - start, forward);
        start = end;
    }
    // Copied whole (a block of 100,000 changes is one copy), then turned round for an undo.
    size_t first = doc->outbox.size();
    doc->outbox.insert(doc->outbox.end(), changes.begin(), changes.end());
    if (!forward) {
        for (size_t i = first; i < doc->outbox.size(); i++) {
            KeyChange& sent = doc->outbox[i];
            std::swap(sent.had, sent.has);
            std::swap(sent.before, sent.after);
        }
    }
    doc->revision++;
}

bool doc_apply(Document* doc, std::vector<KeyChange> changes) {
    if (!std::is_sorted(changes.begin(), changes.end(), doc_change_less))
        std::sort(changes.begin(), changes.end(), doc_change_less);
    // A change that leaves its key as it was is no change.
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [](const KeyChange& c) {
                                     return c.had == c.has && (!c.had || doc_same_key(c.before, c.after));
                                 }),
                  changes.end());
    if (changes.empty()) return false;
    doc_apply_changes(doc, changes, true);
    doc->history.resize(doc->done);
    DocEdit edit;
    edit.serial = doc->next_serial++;
    edit.changes.swap(changes);
    edit.cursor_before = edit.cursor_after = doc->cursor;
    doc->history.push_back(std::move(edit));
    doc->done++;
    return true;
}

// The change that makes row of a track hold key (or nothing, when key is null).
static KeyChange doc_change_to(const Document* doc, int track, int32_t row, const TrackKey* key) {
    KeyChange c;
    c.track = track;
    const TrackKey* old = doc_key_at(&doc->tracks[(size_t)track], row);
    c.had = old != nullptr;
    c.before = old ? *old : TrackKey{row, 0, KEY_TYPE_STEP};
    c.has = key != nullptr;
    c.after = key ? *key : TrackKey{row, 0, KEY_TYPE_STEP};
    c.after.row = row;
    return c;
}

bool doc_undo(Document* doc) {
    if (doc->done == 0) return false;
    const DocEdit& edit = doc->history[--doc->done];
    doc_apply_changes(doc, edit.changes, false);
    if (edit.markers_changed) doc->markers = edit.markers_before;
    doc->cursor = edit.cursor_before;
    doc->selecting = false;
    return true;
}

bool doc_redo(Document* doc) {
    if (doc->done == doc->history.size()) return false;
    const DocEdit& edit = doc->history[doc->done++];
    doc_apply_changes(doc, edit.changes, true);
    if (edit.markers_changed) doc->markers = edit.markers_after;
    doc->cursor = edit.cursor_after;
    doc->selecting = false;
    return true;
}

// ---- cursor, selection and block commands ----

void doc_set_cursor(Document* doc, DocCell cell, bool extend) {
    if (extend && !doc->selecting) {
        doc->anchor = doc->cursor;
        doc->selecting = true;
    } else if (!extend) {
        doc->selecting = false;
    }
    doc->cursor = cell;
}

// Position of a track in the columns, or the nearest column before it (0 when none).
static int doc_column_of(const std::vector<int>& columns, int track) {
    int best = 0;
    for (size_t i = 0; i < columns.size(); i++) {
        if (columns[i] == track) return (int)i;
        if (columns[i] < track) best = (int)i;
    }
    return best;
}

DocBlock doc_block(const Document* doc, const std::vector<int>& columns) {
    return doc_block_between(columns, doc->selecting ? doc->anchor : doc->cursor, doc->cursor);
}

DocBlock doc_block_between(const std::vector<int>& columns, DocCell a, DocCell b) {
    int ca = doc_column_of(columns, a.track), cb = doc_column_of(columns, b.track);
    return DocBlock{std::min(ca, cb), std::max(ca, cb), std::min(a.row, b.row), std::max(a.row, b.row)};
}

int32_t doc_key_row_beside(const Document* doc, int direction) {
    if (doc->cursor.track < 0 || doc->cursor.track >= (int)doc->tracks.size()) return doc->cursor.row;
    const DocTrack* t = &doc->tracks[(size_t)doc->cursor.track];
    size_t at = doc_lower_bound(t, doc->cursor.row);
    if (direction > 0) {
        if (at < t->keys.size() && t->keys[at].row == doc->cursor.row) at++;
        return at < t->keys.size() ? t->keys[at].row : doc->cursor.row;
    }
    return at > 0 ? t->keys[at - 1].row : doc->cursor.row;
}

// True when the cursor stands on a track of the document.
static bool doc_cursor_valid(const Document* doc) {
    return doc->cursor.track >= 0 && doc->cursor.track < (int)doc->tracks.size();
}

// Records the cursor after an edit just applied, for its redo.
static void doc_note_cursor(Document* doc, DocCell before) {
    doc->history.back().cursor_before = before;
    doc->history.back().cursor_after = doc->cursor;
}

bool doc_set_value(Document* doc, float value) {
    if (!doc_cursor_valid(doc)) return false;
    const DocTrack* t = &doc->tracks[(size_t)doc->cursor.track];
    TrackKey key = {doc->cursor.row, value, KEY_TYPE_STEP};
    size_t at = doc_lower_bound(t, key.row);
    if (at < t->keys.size() && t->keys[at].row == key.row)
        key.type = t->keys[at].type;
    else if (at > 0)
        key.type = t->keys[at - 1].type;
    return doc_apply(doc, {doc_change_to(doc, doc->cursor.track, key.row, &key)});
}

// The changes that remove every key of a block.
static std::vector<KeyChange> doc_clear_block(const Document* doc, const std::vector<int>& columns, DocBlock b) {
    std::vector<KeyChange> changes;
    for (int c = b.column0; c <= b.column1 && c < (int)columns.size(); c++) {
        int track = columns[(size_t)c];
        const DocTrack* t = &doc->tracks[(size_t)track];
        for (size_t k = doc_lower_bound(t, b.row0); k < t->keys.size() && t->keys[k].row <= b.row1; k++)
            changes.push_back(KeyChange{track, true, false, t->keys[k], TrackKey{t->keys[k].row, 0, KEY_TYPE_STEP}});
    }
    return changes;
}

bool doc_delete(Document* doc, const std::vector<int>& columns) {
    if (!doc_cursor_valid(doc) || columns.empty()) return false;
    DocCell before = doc->cursor;
    if (!doc_apply(doc, doc_clear_block(doc, columns, doc_block(doc, columns)))) return false;
    doc_note_cursor(doc, before);
    return true;
}

bool doc_cycle_type(Document* doc, const std::vector<int>& columns) {
    if (!doc_cursor_valid(doc) || columns.empty()) return false;
    std::vector<KeyChange> changes = doc_clear_block(doc, columns, doc_block(doc, columns));
    for (KeyChange& c : changes) {
        c.has = true;
        c.after = c.before;
        c.after.type = (KeyType)((c.before.type + 1) % KEY_TYPE_COUNT);
    }
    return doc_apply(doc, changes);
}

void doc_copy(Document* doc, const std::vector<int>& columns) {
    if (!doc_cursor_valid(doc) || columns.empty()) return;
    DocBlock b = doc_block(doc, columns);
    DocClipboard clip;
    clip.columns = b.column1 - b.column0 + 1;
    clip.rows = (int64_t)b.row1 - b.row0 + 1;
    for (const KeyChange& c : doc_clear_block(doc, columns, b)) {
        ClipKey k;
        k.column = doc_column_of(columns, c.track) - b.column0;
        k.key = c.before;
        k.key.row -= b.row0;
        clip.keys.push_back(k);
    }
    doc->clipboard = std::move(clip);
}

bool doc_cut(Document* doc, const std::vector<int>& columns) {
    doc_copy(doc, columns);
    return doc_delete(doc, columns);
}

bool doc_paste(Document* doc, const std::vector<int>& columns) {
    const DocClipboard& clip = doc->clipboard;
    if (!doc_cursor_valid(doc) || columns.empty() || clip.columns == 0) return false;
    int first = doc_column_of(columns, doc->cursor.track);
    int32_t row0 = doc->cursor.row;
    // Rows past the end of the row range are cut off, as columns past the last one are.
    int64_t last = std::min<int64_t>((int64_t)row0 + clip.rows - 1, INT32_MAX);
    int last_column = std::min(first + clip.columns - 1, (int)columns.size() - 1);
    std::vector<KeyChange> changes;
    auto clip_begin = clip.keys.begin();
    for (int c = first; c <= last_column; c++) {
        int track = columns[(size_t)c];
        const DocTrack* t = &doc->tracks[(size_t)track];
        // The keys under the block and the block's keys, both by row: one merge.
        size_t k = doc_lower_bound(t, row0);
        clip_begin = std::lower_bound(clip_begin, clip.keys.end(), c - first,
                                      [](const ClipKey& a, int column) { return a.column < column; });
        for (auto p = clip_begin; p != clip.keys.end() && p->column == c - first; p++) {
            int64_t row = (int64_t)row0 + p->key.row;
            if (row > last) break;
            for (; k < t->keys.size() && t->keys[k].row < row; k++)
                changes.push_back(KeyChange{track, true, false, t->keys[k], TrackKey{t->keys[k].row, 0, KEY_TYPE_STEP}});
            TrackKey key = p->key;
            key.row = (int32_t)row;
            bool under = k < t->keys.size() && t->keys[k].row == key.row;
            changes.push_back(KeyChange{track, under, true, under ? t->keys[k] : key, key});
            if (under) k++;
        }
        for (; k < t->keys.size() && t->keys[k].row <= last; k++)
            changes.push_back(KeyChange{track, true, false, t->keys[k], TrackKey{t->keys[k].row, 0, KEY_TYPE_STEP}});
    }
    DocCell before = doc->cursor;
    if (!doc_apply(doc, std::move(changes))) return false;
    doc_note_cursor(doc, before);
    return true;
}

// ---- files ----

bool doc_open_text(Document* doc, const std::string& text, const std::string& label, std::string* error) {
    std::vector<TextTrack> parsed;
    std::vector<TextMarker> markers;
    if (!track_text_parse(text, label, &parsed, error, &markers)) return false;
    Document fresh;
    doc_init(&fresh);
    fresh.tracks.reserve(parsed.size());
    for (TextTrack& t : parsed) fresh.tracks.push_back(DocTrack{std::move(t.name), std::move(t.keys)});
    for (TextMarker& m : markers) fresh.markers.push_back(DocMarker{m.row, std::move(m.name)});
    fresh.source = text;
    fresh.clipboard = std::move(doc->clipboard);
    fresh.revision = doc->revision + 1;
    *doc = std::move(fresh);
    return true;
}

bool doc_open_file(Document* doc, const std::string& path, std::string* error) {
    std::string text;
    if (!read_whole_file(path.c_str(), &text)) {
        *error = path + ": cannot read: " + strerror(errno);
        return false;
    }
    if (!doc_open_text(doc, text, path, error)) return false;
    doc->path = path;
    return true;
}

bool doc_take_text(Document* doc, const std::string& text, const std::string& label, std::string* error) {
    std::vector<TextTrack> parsed;
    std::vector<TextMarker> text_markers;
    if (!track_text_parse(text, label, &parsed, error, &text_markers)) return false;
    std::vector<bool> given(doc->tracks.size(), false);
    std::vector<KeyChange> changes;
    for (const TextTrack& t : parsed) {
        int track = doc_track_for_name(doc, t.name);
        if ((size_t)track >= given.size()) given.resize((size_t)track + 1, false);
        given[(size_t)track] = true;
        const std::vector<TrackKey>& old = doc->tracks[(size_t)track].keys;
        // Both sorted: one pass pairs the old keys with the new ones by row.
        size_t i = 0, j = 0;
        while (i < old.size() || j < t.keys.size()) {
            bool take_old = j == t.keys.size() || (i < old.size() && old[i].row <= t.keys[j].row);
            bool take_new = i == old.size() || (j < t.keys.size() && t.keys[j].row <= old[i].row);
            KeyChange c = {track, take_old, take_new, take_old ? old[i] : t.keys[j], take_new ? t.keys[j] : old[i]};
            if (!take_old) c.before = TrackKey{c.after.row, 0, KEY_TYPE_STEP};
            if (!take_new) c.after = TrackKey{c.before.row, 0, KEY_TYPE_STEP};
            changes.push_back(c);
            i += take_old;
            j += take_new;
        }
    }
    // The text's tracks hold every key; a track it does not name keeps none.
    for (size_t track = 0; track < doc->tracks.size(); track++) {
        if (track < given.size() && given[track]) continue;
        for (const TrackKey& k : doc->tracks[track].keys)
            changes.push_back(KeyChange{(int32_t)track, true, false, k, TrackKey{k.row, 0, KEY_TYPE_STEP}});
    }
    std::vector<DocMarker> markers;
    for (TextMarker& m : text_markers) markers.push_back(DocMarker{m.row, std::move(m.name)});
    doc_apply_with_markers(doc, std::move(changes), std::move(markers));
    return true;
}

bool doc_dirty(const Document* doc) {
    uint64_t serial = doc->done ? doc->history[doc->done - 1].serial : 0;
    return serial != doc->saved_serial || doc->tracks_added;
}

std::string doc_recovery_path(const Document* doc) {
    return doc->path.empty() ? DOC_UNTITLED_RECOVERY : doc->path + DOC_RECOVERY_SUFFIX;
}

bool doc_save(Document* doc, const std::string& path, std::string* error) {
    std::vector<DocLeftComment> left;
    std::string text = doc_write_text(doc, &left);
    if (!write_file_atomically(path.c_str(), text.data(), text.size())) {
        *error = path + ": cannot write: " + strerror(errno);
        return false;
    }
    doc->source.swap(text);
    doc->left_comments.swap(left);
    doc->path = path;
    doc->saved_serial = doc->done ? doc->history[doc->done - 1].serial : 0;
    doc->tracks_added = false;
    return true;
}

bool doc_export_files(const Document* doc, const std::string& folder, std::string* error) {
    std::string base = (folder.empty() ? std::string(".") : folder) + "/sync";
    for (const DocTrack& t : doc->tracks) {
        SyncTrack track = doc_sync_track(&t);
        std::string path = track_file_path(base.c_str(), t.name.c_str());
        if (save_track_file(&track, path.c_str()) != 0) {
            *error = path + ": cannot write: " + strerror(errno);
            return false;
        }
    }
    return true;
}

// ---- writing the text ----

// A key line's words, padded to the columns of a line already there: each word
// starts where the template's did (one blank at least), and the comment after
// them keeps its column where there is room. Without keep_comment the comment
// and the blanks before it are left out.
static std::string doc_key_line_like(const std::string& line, const TrackTextLine& like, const TrackKey& key,
                                     bool keep_comment) {
    std::string words[3] = {std::to_string(key.row), track_text_format_value(key.value),
                            track_text_type_name(key.type)};
    std::string out = line.substr(0, like.word_start[0]);
    for (int i = 0; i < 3; i++) {
        out += words[i];
        if (i == 2) break;
        size_t column = like.word_start[i + 1];
        out.append(out.size() < column ? column - out.size() : 1, ' ');
    }
    size_t rest = like.word_end[2];
    size_t comment = line.find_first_not_of(" \t\r", rest);
    bool has_cr = !line.empty() && line.back() == '\r';
    if (comment == std::string::npos || !keep_comment) return has_cr ? out + "\r" : out;
    out.append(out.size() < comment ? comment - out.size() : 1, ' ');
    return out + line.substr(comment);
}

// A key line in the layout the text module writes.
static std::string doc_key_line_plain(const TrackKey& key) {
    std::string row = std::to_string(key.row), value = track_text_format_value(key.value);
    row.append(row.size() < DOC_ROW_WIDTH ? DOC_ROW_WIDTH - row.size() : 0, ' ');
    value.append(value.size() < DOC_VALUE_WIDTH ? DOC_VALUE_WIDTH - value.size() : 0, ' ');
    return row + " " + value + " " + track_text_type_name(key.type);
}

// One line of the source: where it is and whether a newline ended it.
struct DocSourceLine {
    size_t start, end;
    bool newline;
};

// What the source holds of one document track.
struct DocSection {
    std::vector<int32_t> rows;   // rows of its key lines, sorted
    size_t last_key_line = 0;    // the index of its last key line (or of its header)
    std::vector<TrackKey> added; // the document's keys that have no line yet, sorted
    size_t next_added = 0;
    std::string like;            // a key line of the section to lay new ones out like
    TrackTextLine like_line;
    bool has_like = false;
};

// The document as text; with left, also the comments removed keys leave in it
// (those made now and those still standing from before).
static std::string doc_write_text(const Document* doc, std::vector<DocLeftComment>* left) {
    std::string marked;
    const std::string& src = doc_marker_source(doc, &marked);
    std::vector<DocSourceLine> lines;
    for (size_t start = 0; start < src.size();) {
        size_t end = src.find('\n', start);
        bool newline = end != std::string::npos;
        if (!newline) end = src.size();
        lines.push_back({start, end, newline});
        start = end + 1;
    }
    // New lines end as the file's first line does.
    const std::string eol = !lines.empty() && lines[0].newline && lines[0].end > lines[0].start &&
                                    src[lines[0].end - 1] == '\r'
                                ? "\r\n"
                                : "\n";
    std::unordered_map<std::string, int> index_of;
    for (size_t i = 0; i < doc->tracks.size(); i++) index_of[doc->tracks[i].name] = (int)i;

    // First pass: what each line is, the key of each key line, which rows each
    // track has lines for, and where its last key line stands.
    std::vector<DocSection> sections(doc->tracks.size());
    std::vector<int> line_track(lines.size(), -1);
    std::vector<bool> is_key_line(lines.size(), false);
    std::vector<TrackKey> line_keys;  // the key of every key line, in order
    std::vector<bool> in_source(doc->tracks.size(), false);
    std::vector<std::pair<size_t, size_t>> left_lines;  // (line, its entry of doc->left_comments)
    TrackTextLine parsed;
    std::string why, line;
    int current = -1;
    for (size_t i = 0; i < lines.size(); i++) {
        line.assign(src, lines[i].start, lines[i].end - lines[i].start);
        if (!track_text_read_line(line, &parsed, &why)) continue;
        if (parsed.kind == TRACK_TEXT_TRACK) {
            auto found = index_of.find(parsed.name);
            current = found == index_of.end() ? -1 : found->second;
            if (current >= 0) {
                in_source[(size_t)current] = true;
                sections[(size_t)current].last_key_line = i;
            }
        } else if (parsed.kind == TRACK_TEXT_KEY && current >= 0) {
            DocSection& s = sections[(size_t)current];
            s.rows.push_back(parsed.key.row);
            s.last_key_line = i;
            if (!s.has_like) {
                s.like = line;
                s.like_line = parsed;
                s.has_like = true;
            }
            is_key_line[i] = true;
            line_keys.push_back(parsed.key);
        } else if (parsed.kind == TRACK_TEXT_BLANK && current >= 0 && !doc->left_comments.empty()) {
            for (size_t c = 0; c < doc->left_comments.size(); c++) {
                const DocLeftComment& l = doc->left_comments[c];
                if (l.track != current || l.comment_line != line) continue;
                bool taken = false;
                for (const auto& p : left_lines) taken = taken || p.second == c;
                if (taken) continue;
                left_lines.push_back({i, c});
                break;
            }
        }
        line_track[i] = current;
    }
    for (size_t t = 0; t < sections.size(); t++) {
        DocSection& s = sections[t];
        if (!std::is_sorted(s.rows.begin(), s.rows.end())) std::sort(s.rows.begin(), s.rows.end());
        for (const TrackKey& k : doc->tracks[t].keys)
            if (!std::binary_search(s.rows.begin(), s.rows.end(), k.row)) s.added.push_back(k);
    }
    // A key back on the row of a comment it left takes that line again, as it was.
    std::unordered_map<size_t, size_t> restored;  // line -> entry of doc->left_comments
    for (const auto& p : left_lines) {
        const DocLeftComment& l = doc->left_comments[p.second];
        std::vector<TrackKey>& added = sections[(size_t)l.track].added;
        TrackKey probe = {l.row, 0, KEY_TYPE_STEP};
        auto at = std::lower_bound(added.begin(), added.end(), probe, doc_row_less);
        if (at == added.end() || at->row != l.row) {
            if (left) left->push_back(l);
            continue;
        }
        added.erase(at);
        restored[p.first] = p.second;
    }

    // Second pass: every line as it was, unless its key changed or went.
    std::string out;
    out.reserve(src.size() + src.size() / 8);
    auto new_key_line = [&](DocSection& s, const TrackKey& k) {
        if (!out.empty() && out.back() != '\n') out += eol;
        std::string written = s.has_like ? doc_key_line_like(s.like, s.like_line, k, false) : doc_key_line_plain(k);
        if (!written.empty() && written.back() == '\r') written.pop_back();
        out += written + eol;
    };
    auto added_before = [&](DocSection& s, int64_t row) {
        while (s.next_added < s.added.size() && s.added[s.next_added].row < row) new_key_line(s, s.added[s.next_added++]);
    };
    size_t key_index = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        size_t length = lines[i].end - lines[i].start;
        int t = line_track[i];
        bool newline = lines[i].newline;
        auto back = restored.empty() ? restored.end() : restored.find(i);
        if (back != restored.end()) {
            const DocLeftComment& l = doc->left_comments[back->second];
            added_before(sections[(size_t)t], l.row);
            TrackTextLine was;
            track_text_read_line(l.key_line, &was, &why);
            out += doc_key_line_like(l.key_line, was, *doc_key_at(&doc->tracks[(size_t)t], l.row), true);
        } else if (!is_key_line[i]) {
            out.append(src, lines[i].start, length);
        } else {
            const TrackKey& was = line_keys[key_index++];
            DocSection& s = sections[(size_t)t];
            added_before(s, was.row);
            const TrackKey* now = doc_key_at(&doc->tracks[(size_t)t], was.row);
            if (now && doc_same_key(*now, was)) {
                out.append(src, lines[i].start, length);
            } else {
                line.assign(src, lines[i].start, length);
                track_text_read_line(line, &parsed, &why);
                if (now) {
                    out += doc_key_line_like(line, parsed, *now, true);
                } else {
                    // The key is gone; a comment on its line stays, where it stood.
                    size_t comment = line.find_first_not_of(" \t\r", parsed.word_end[2]);
                    if (comment != std::string::npos) {
                        std::string kept = std::string(comment, ' ') + line.substr(comment);
                        if (left) left->push_back(DocLeftComment{t, was.row, kept, line});
                        out += kept;
                    } else {
                        newline = false;  // the line goes whole
                    }
                }
            }
        }
        if (newline) out += '\n';
        if (t >= 0 && sections[(size_t)t].last_key_line == i) added_before(sections[(size_t)t], (int64_t)INT32_MAX + 1);
    }
    for (size_t t = 0; t < doc->tracks.size(); t++) {
        if (in_source[t]) continue;
        if (!out.empty() && out.back() != '\n') out += eol;
        if (!out.empty() && (out.size() < 2 * eol.size() || out.compare(out.size() - 2 * eol.size(), 2 * eol.size(), eol + eol) != 0))
            out += eol;
        out += "track " + track_text_escape_name(doc->tracks[t].name) + eol;
        for (const TrackKey& k : doc->tracks[t].keys) out += doc_key_line_plain(k) + eol;
    }
    return out;
}

std::string doc_text(const Document* doc) {
    return doc_write_text(doc, nullptr);
}

// ---- steps with markers, and joined steps ----

// Same rows and names, in the same order.
static bool doc_same_markers(const std::vector<DocMarker>& a, const std::vector<DocMarker>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].row != b[i].row || a[i].name != b[i].name) return false;
    return true;
}

bool doc_apply_with_markers(Document* doc, std::vector<KeyChange> changes, std::vector<DocMarker> markers) {
    if (doc_same_markers(doc->markers, markers)) return doc_apply(doc, std::move(changes));
    if (!doc_apply(doc, std::move(changes))) {
        // Only the markers change: a step with no keys.
        doc->history.resize(doc->done);
        DocEdit edit;
        edit.serial = doc->next_serial++;
        edit.cursor_before = edit.cursor_after = doc->cursor;
        doc->history.push_back(std::move(edit));
        doc->done++;
        doc->revision++;
    }
    DocEdit& edit = doc->history[doc->done - 1];
    edit.markers_changed = true;
    edit.markers_before = std::move(doc->markers);
    edit.markers_after = markers;
    doc->markers = std::move(markers);
    return true;
}

bool doc_apply_joined(Document* doc, std::vector<KeyChange> changes, int join) {
    if (!std::is_sorted(changes.begin(), changes.end(), doc_change_less))
        std::sort(changes.begin(), changes.end(), doc_change_less);
    DocEdit* last = doc->done > 0 && doc->done == doc->history.size() ? &doc->history[doc->done - 1] : nullptr;
    bool joins = last && join != 0 && last->join == join && !last->markers_changed &&
                 last->changes.size() == changes.size();
    for (size_t i = 0; joins && i < changes.size(); i++)
        joins = changes[i].track == last->changes[i].track && changes[i].before.row == last->changes[i].before.row &&
                changes[i].had == last->changes[i].has;
    if (!joins) {
        if (!doc_apply(doc, std::move(changes))) return false;
        doc->history[doc->done - 1].join = join;
        return true;
    }
    doc_apply_changes(doc, changes, true);
    for (size_t i = 0; i < changes.size(); i++) {
        last->changes[i].has = changes[i].has;
        last->changes[i].after = changes[i].after;
    }
    // A serial of its own: a save between two joined steps must still see the second as unsaved.
    last->serial = doc->next_serial++;
    last->cursor_after = doc->cursor;
    return true;
}

void doc_end_join(Document* doc) {
    if (doc->done > 0) doc->history[doc->done - 1].join = 0;
}

// Where a marker line stands in the source and what it says.
struct DocMarkerLine {
    size_t start, end;  // the line, without its newline
    int32_t row;
    std::string name;
};

const std::string& doc_marker_source(const Document* doc, std::string* scratch) {
    const std::string& src = doc->source;
    std::vector<DocMarkerLine> lines;
    TrackTextLine parsed;
    std::string why, line;
    // Only lines that start with the marker's word can be markers: the rest is not read twice.
    const std::string word = TRACK_TEXT_MARKER_WORD;
    for (size_t start = 0; start < src.size();) {
        size_t end = src.find('\n', start);
        if (end == std::string::npos) end = src.size();
        size_t first = src.find_first_not_of(" \t", start);
        if (first < end && src.compare(first, word.size(), word) == 0) {
            line.assign(src, start, end - start);
            if (track_text_read_line(line, &parsed, &why) && parsed.kind == TRACK_TEXT_MARKER)
                lines.push_back(DocMarkerLine{start, end, parsed.key.row, parsed.name});
        }
        start = end + 1;
    }
    std::vector<DocMarker> in_source;
    for (const DocMarkerLine& l : lines) in_source.push_back(DocMarker{l.row, l.name});
    std::sort(in_source.begin(), in_source.end(), [](const DocMarker& a, const DocMarker& b) { return a.row < b.row; });
    if (doc_same_markers(in_source, doc->markers)) return src;

    auto find = [&](int32_t row) -> const DocMarker* {
        auto at = std::lower_bound(doc->markers.begin(), doc->markers.end(), row,
                                   [](const DocMarker& m, int32_t r) { return m.row < r; });
        return at != doc->markers.end() && at->row == row ? &*at : nullptr;
    };
    // New markers go after the marker line of the row before theirs (before the
    // first marker line when none is before), or at the end of a text that has none.
    std::vector<const DocMarker*> added;
    for (const DocMarker& m : doc->markers) {
        bool there = std::binary_search(in_source.begin(), in_source.end(), m,
                                        [](const DocMarker& a, const DocMarker& b) { return a.row < b.row; });
        if (!there) added.push_back(&m);
    }
    size_t first_newline = src.find('\n');
    bool crlf = first_newline != std::string::npos && first_newline > 0 && src[first_newline - 1] == '\r';
    std::string eol = crlf ? "\r\n" : "\n";
    auto marker_line = [&](const DocMarker& m) { return track_text_format_marker(m.row, m.name) + eol; };
    std::string& out = *scratch;
    out.clear();
    out.reserve(src.size() + added.size() * 32);
    size_t copied = 0, next_added = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const DocMarkerLine& l = lines[i];
        out.append(src, copied, l.start - copied);
        if (i == 0)
            while (next_added < added.size() && added[next_added]->row < l.row) out += marker_line(*added[next_added++]);
        size_t line_end = l.end < src.size() ? l.end + 1 : l.end;
        std::string text(src, l.start, l.end - l.start);
        track_text_read_line(text, &parsed, &why);
        size_t comment = text.find_first_not_of(" \t\r", parsed.word_end[2]);
        bool line_cr = !text.empty() && text.back() == '\r';
        const DocMarker* now = find(l.row);
        if (now && now->name == l.name) {
            out.append(src, l.start, line_end - l.start);
        } else if (now || comment != std::string::npos) {
            // Renamed (its comment keeps its column where there is room), or
            // gone with a comment that stays where it stood.
            std::string kept = comment == std::string::npos ? "" : text.substr(comment);
            std::string rebuilt = now ? text.substr(0, parsed.word_start[0]) + track_text_format_marker(now->row, now->name)
                                      : std::string();
            if (!kept.empty()) rebuilt.append(rebuilt.size() < comment ? comment - rebuilt.size() : 1, ' ');
            out += rebuilt + kept;
            if (kept.empty() && line_cr) out += '\r';
            if (l.end < src.size()) out += '\n';
        } else if (src.find_first_not_of(" \t\r\n", line_end) == std::string::npos) {
            // The last line of the text goes: the blank line that set the markers
            // apart at the end goes with it, as it came with them.
            for (const char* blank : {"\r\n\r\n", "\n\n"}) {
                size_t n = strlen(blank);
                if (out.size() >= n && out.compare(out.size() - n, n, blank) == 0) {
                    out.resize(out.size() - n / 2);
                    break;
                }
            }
        }
        copied = line_end;
        int32_t until = i + 1 < lines.size() ? lines[i + 1].row : INT32_MAX;
        bool last = i + 1 == lines.size();
        while (next_added < added.size() && (last || added[next_added]->row < until)) {
            if (!out.empty() && out.back() != '\n') out += eol;
            out += marker_line(*added[next_added++]);
        }
    }
    out.append(src, copied, std::string::npos);
    if (next_added < added.size()) {
        if (!out.empty() && out.back() != '\n') out += eol;
        if (!out.empty()) out += eol;
        while (next_added < added.size()) out += marker_line(*added[next_added++]);
    }
    return out;
}
