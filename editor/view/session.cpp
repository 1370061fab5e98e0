// The editor's session: document, demo link and music column joined.
#include "editor/view/session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "editor/view/session_ops.h"
#include "editor/view/session_settings.h"
#include "sync/editor_messages.h"
#include "sync/track_text.h"

#define SESSION_PROGRAM "sync-editor"
#define SESSION_UNTITLED "untitled"
#define SESSION_UNSAVED_MARK "*"

// Tells a fault in the dialog and on standard error.
static void session_fail(Session* s, const std::string& message) {
    s->error = message;
    fprintf(stderr, "%s\n", message.c_str());
    fflush(stderr);
}

// Looks beside the document for a recovery copy that differs from it.
static void session_find_recovery(Session* s) {
    std::string text;
    std::string path = doc_recovery_path(&s->doc);
    if (!read_whole_file(path.c_str(), &text)) return;
    if (text == doc_text(&s->doc))
        unlink(path.c_str());
    else
        s->recovery_offer = text;
}

void session_clear(Session* s) {
    doc_init(&s->doc);
    link_init(&s->link, 0);
    s->has_music = false;
    s->playing = false;
    s->have_demo_row = false;
    s->demo_row = 0;
    s->follow = true;
    s->rows_per_beat = SESSION_DEFAULT_ROWS_PER_BEAT;
    s->beats_per_bar = SESSION_DEFAULT_BEATS_PER_BAR;
    s->editing = false;
    s->first_unsaved = -1;
    s->rows_per_phrase = SESSION_DEFAULT_ROWS_PER_PHRASE;
    s->edit_step = SESSION_DEFAULT_EDIT_STEP;
    s->looping = false;
    s->loop_sought = false;
    s->has_mark = false;
    s->hear_rows = true;
    s->settings_text.clear();
    s->column_widths.clear();
    preview_init(&s->preview, "");
}

void session_init(Session* s, const SessionOptions& options, double now) {
    session_clear(s);
    if (!options.doc_path.empty()) {
        std::string error;
        if (access(options.doc_path.c_str(), F_OK) != 0 && errno == ENOENT) {
            s->doc.path = options.doc_path;
            s->notice = options.doc_path + " is a new file";
        } else if (!doc_open_file(&s->doc, options.doc_path, &error)) {
            session_fail(s, error);
        }
    }
    session_find_recovery(s);
    s->recovery_revision = s->doc.revision;
    session_settings_load(s);
    link_start(&s->link, options.port, now);
    if (!options.music_path.empty()) {
        s->has_music = true;
        music_column_start(&s->music, options.music_path);
        preview_init(&s->preview, options.music_path);
    }
}

void session_free(Session* s) {
    session_settings_store(s);
    preview_free(&s->preview);
    link_stop(&s->link);
    music_column_join(&s->music);
    if (!doc_dirty(&s->doc) && s->recovery_offer.empty()) session_remove_recovery(s);
}

// ---- the demo ----

// Sends a whole track's keys to a demo index.
static void session_send_track(Session* s, int32_t index, int track) {
    std::string bytes;
    for (const TrackKey& k : s->doc.tracks[(size_t)track].keys) bytes += editor_message_put_key(index, k);
    link_send(&s->link, bytes);
}

// Sends the document's changes to the demo, for every index that shows their track.
static void session_send_changes(Session* s) {
    if (s->doc.outbox.empty()) return;
    if (s->link.state == LINK_CONNECTED && !s->demo_tracks.empty()) {
        std::vector<std::vector<int32_t>> indices(s->doc.tracks.size());
        for (size_t i = 0; i < s->demo_tracks.size(); i++)
            if (s->demo_tracks[i] >= 0) indices[(size_t)s->demo_tracks[i]].push_back((int32_t)i);
        std::string bytes;
        for (const KeyChange& c : s->doc.outbox)
            for (int32_t index : indices[(size_t)c.track])
                bytes += c.has ? editor_message_put_key(index, c.after) : editor_message_remove_key(index, c.after.row);
        link_send(&s->link, bytes);
    }
    s->doc.outbox.clear();
}

// Sends one of the editor's own commands, after every change of keys made
// before it: a save the demo is told to make must hold the edit just typed.
static void session_command(Session* s, const std::string& bytes) {
    session_send_changes(s);
    link_send(&s->link, bytes);
}

static void session_handle(Session* s, const LinkEvent& e) {
    switch (e.kind) {
    case LINK_EVENT_CONNECTED:
        s->demo_tracks.clear();
        s->playing = true;
        s->have_demo_row = false;
        break;
    case LINK_EVENT_TRACK_REQUEST: {
        if (!track_text_name_fits(e.text)) {
            s->demo_tracks.push_back(-1);
            s->notice = "the demo asked for track " + track_text_escape_name(e.text) +
                        ", whose name no track file can hold: not served";
            break;
        }
        int track = doc_track_for_name(&s->doc, e.text);
        s->demo_tracks.push_back(track);
        session_send_track(s, e.index, track);
        break;
    }
    case LINK_EVENT_ROW:
        s->demo_row = e.row;
        s->have_demo_row = true;
        if (s->playing && s->follow && e.row >= 0) doc_set_cursor(&s->doc, DocCell{s->doc.cursor.track, e.row}, false);
        session_keep_loop(s);
        break;
    case LINK_EVENT_GONE:
        s->demo_tracks.clear();
        s->have_demo_row = false;
        s->notice = e.text;
        break;
    }
}

// Writes the recovery copy a little after changes, or removes it once nothing is unsaved.
static void session_keep_recovery(Session* s, double now) {
    if (s->doc.revision == s->recovery_revision || !s->recovery_offer.empty()) return;
    if (s->first_unsaved < 0) s->first_unsaved = now;
    if (now - s->first_unsaved < SESSION_RECOVERY_DELAY) return;
    s->recovery_revision = s->doc.revision;
    s->first_unsaved = -1;
    std::string path = doc_recovery_path(&s->doc);
    if (!doc_dirty(&s->doc)) {
        unlink(path.c_str());
        return;
    }
    std::string text = doc_text(&s->doc);
    if (!write_file_atomically(path.c_str(), text.data(), text.size()))
        s->notice = path + ": recovery copy not written: " + strerror(errno);
}

void session_update(Session* s, double now) {
    std::vector<LinkEvent> events;
    link_poll(&s->link, now, &events);
    for (const LinkEvent& e : events) session_handle(s, e);
    session_send_changes(s);
    session_keep_recovery(s, now);
    preview_update(&s->preview, now);
    if (s->preview.stop_at >= 0 && s->link.state == LINK_CONNECTED && s->playing) preview_stop(&s->preview);
}

// ---- columns and groups ----

std::string session_group(const std::string& name) {
    size_t colon = name.find(':');
    return colon == std::string::npos ? "" : name.substr(0, colon);
}

bool session_is_folded(const Session* s, const std::string& group) {
    return !group.empty() && std::find(s->folded.begin(), s->folded.end(), group) != s->folded.end();
}

void session_toggle_fold(Session* s, const std::string& group) {
    if (group.empty()) return;
    auto at = std::find(s->folded.begin(), s->folded.end(), group);
    if (at == s->folded.end())
        s->folded.push_back(group);
    else
        s->folded.erase(at);
    // The cursor never stays in a folded group.
    std::vector<int> columns = session_columns(s);
    if (!columns.empty() && std::find(columns.begin(), columns.end(), s->doc.cursor.track) == columns.end()) {
        int best = columns[0];
        for (int c : columns)
            if (c < s->doc.cursor.track) best = c;
        doc_set_cursor(&s->doc, DocCell{best, s->doc.cursor.row}, false);
    }
}

std::vector<int> session_columns(const Session* s) {
    std::vector<int> columns;
    for (size_t i = 0; i < s->doc.tracks.size(); i++)
        if (!session_is_folded(s, session_group(s->doc.tracks[i].name))) columns.push_back((int)i);
    return columns;
}

int32_t session_bar_rows(const Session* s) {
    return std::max(1, s->rows_per_beat) * std::max(1, s->beats_per_bar);
}

// ---- the cursor ----

// Commits a value being typed before the cursor leaves its cell; false when it is no number.
static bool session_commit(Session* s);

// Moves the cursor; while the demo is paused, it follows to the new row.
static void session_place(Session* s, DocCell cell, bool extend) {
    if (s->editing) session_commit(s);
    cell.row = std::max(0, cell.row);
    int32_t old_row = s->doc.cursor.row;
    if (cell.row != old_row || cell.track != s->doc.cursor.track) doc_end_join(&s->doc);
    doc_set_cursor(&s->doc, cell, extend);
    if (s->doc.selecting) session_mark(s);
    if (cell.row != old_row) session_hear_row(s);
    if (cell.row != old_row && s->link.state == LINK_CONNECTED && !s->playing) {
        session_command(s, editor_message_seek(cell.row));
        s->demo_row = cell.row;
        s->have_demo_row = true;
    }
}

void session_move(Session* s, int columns, int32_t rows, bool extend) {
    std::vector<int> shown = session_columns(s);
    int track = s->doc.cursor.track;
    if (!shown.empty()) {
        int at = 0;
        for (size_t i = 0; i < shown.size(); i++)
            if (shown[i] <= track) at = (int)i;
        at = std::clamp(at + columns, 0, (int)shown.size() - 1);
        track = shown[(size_t)at];
    }
    int64_t row = std::clamp<int64_t>((int64_t)s->doc.cursor.row + rows, 0, INT32_MAX);
    session_place(s, DocCell{track, (int32_t)row}, extend);
}

void session_goto_row(Session* s, int32_t row, bool extend) {
    session_place(s, DocCell{s->doc.cursor.track, row}, extend);
}

void session_goto_cell(Session* s, int track, int32_t row, bool extend) {
    session_place(s, DocCell{track, row}, extend);
}

void session_home(Session* s, bool extend) {
    session_goto_row(s, 0, extend);
}

void session_end(Session* s, bool extend) {
    int track = s->doc.cursor.track;
    if (track < 0 || track >= (int)s->doc.tracks.size() || s->doc.tracks[(size_t)track].keys.empty()) return;
    session_goto_row(s, s->doc.tracks[(size_t)track].keys.back().row, extend);
}

void session_key_jump(Session* s, int direction) {
    session_goto_row(s, doc_key_row_beside(&s->doc, direction), false);
}

// ---- typing a value ----

bool session_type(Session* s, char c) {
    bool number_char = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!number_char) return false;
    if (!s->editing) {
        s->editing = true;
        s->edit_text.clear();
    }
    if (s->edit_text.size() < SESSION_EDIT_MAX) s->edit_text += c;
    return true;
}

void session_backspace(Session* s) {
    if (s->editing && !s->edit_text.empty()) s->edit_text.pop_back();
}

static bool session_commit(Session* s) {
    s->editing = false;
    char* end = nullptr;
    errno = 0;
    float value = strtof(s->edit_text.c_str(), &end);
    if (s->edit_text.empty() || *end || errno == ERANGE || !std::isfinite(value)) {
        s->notice = "'" + s->edit_text + "' is not a number";
        return false;
    }
    doc_set_value(&s->doc, value);
    return true;
}

void session_enter(Session* s) {
    if (s->editing && session_commit(s) && s->edit_step > 0) session_move(s, 0, s->edit_step, false);
}

void session_escape(Session* s) {
    if (s->editing)
        s->editing = false;
    else
        s->doc.selecting = false;
}

// ---- edits ----

void session_delete(Session* s) {
    s->editing = false;
    doc_delete(&s->doc, session_columns(s));
}

void session_cycle_type(Session* s) {
    doc_cycle_type(&s->doc, session_columns(s));
}

void session_copy(Session* s) {
    doc_copy(&s->doc, session_columns(s));
    s->notice = "copied " + std::to_string(s->doc.clipboard.keys.size()) + " keys";
}

void session_cut(Session* s) {
    doc_cut(&s->doc, session_columns(s));
    s->notice = "cut " + std::to_string(s->doc.clipboard.keys.size()) + " keys";
}

void session_paste(Session* s) {
    s->editing = false;
    doc_paste(&s->doc, session_columns(s));
}

void session_undo(Session* s) {
    s->editing = false;
    if (!doc_undo(&s->doc)) s->notice = "nothing to undo";
}

void session_redo(Session* s) {
    s->editing = false;
    if (!doc_redo(&s->doc)) s->notice = "nothing to redo";
}

// ---- the demo's commands ----

void session_toggle_play(Session* s) {
    if (s->link.state != LINK_CONNECTED) {
        s->notice = "no demo connected";
        return;
    }
    s->playing = !s->playing;
    session_command(s, editor_message_play_state(!s->playing));
}

void session_demo_write_files(Session* s) {
    if (s->link.state != LINK_CONNECTED) {
        s->notice = "no demo connected: use Export files to write them here";
        return;
    }
    session_command(s, editor_message_write_files());
    s->notice = "the demo writes its track files";
}

// ---- files ----

void session_remove_recovery(Session* s) {
    unlink(doc_recovery_path(&s->doc).c_str());
}

bool session_save(Session* s, const std::string& path) {
    std::string target = path.empty() ? s->doc.path : path;
    if (target.empty()) {
        session_fail(s, "the document has no file yet: use Save as");
        return false;
    }
    std::string old_recovery = doc_recovery_path(&s->doc);
    std::string old_path = s->doc.path;
    std::string error;
    if (!doc_save(&s->doc, target, &error)) {
        session_fail(s, error);
        return false;
    }
    unlink(old_recovery.c_str());
    session_remove_recovery(s);
    // Saved under a new name, the document takes its view settings along.
    if (target != old_path) {
        s->settings_text.clear();
        session_settings_store(s);
    }
    s->recovery_revision = s->doc.revision;
    s->first_unsaved = -1;
    s->notice = "saved " + target;
    return true;
}

// Puts the demo's tracks onto a document just opened: it drops what it was sent and gets the new keys.
static void session_replace_document(Session* s, Document* fresh) {
    session_send_changes(s);
    std::string bytes;
    std::vector<int> mapped;
    for (size_t i = 0; i < s->demo_tracks.size(); i++) {
        int old = s->demo_tracks[i];
        if (old < 0) {
            mapped.push_back(-1);
            continue;
        }
        for (const TrackKey& k : s->doc.tracks[(size_t)old].keys) bytes += editor_message_remove_key((int32_t)i, k.row);
        mapped.push_back(doc_track_for_name(fresh, s->doc.tracks[(size_t)old].name));
    }
    fresh->tracks_added = false;
    fresh->clipboard = std::move(s->doc.clipboard);
    s->doc = std::move(*fresh);
    s->demo_tracks = mapped;
    for (size_t i = 0; i < mapped.size(); i++)
        if (mapped[i] >= 0)
            for (const TrackKey& k : s->doc.tracks[(size_t)mapped[i]].keys)
                bytes += editor_message_put_key((int32_t)i, k);
    link_send(&s->link, bytes);
    s->editing = false;
    s->recovery_offer.clear();
    s->recovery_revision = s->doc.revision;
    s->first_unsaved = -1;
}

bool session_open(Session* s, const std::string& path) {
    Document fresh;
    doc_init(&fresh);
    fresh.revision = s->doc.revision + 1;
    std::string error;
    if (!doc_open_file(&fresh, path, &error)) {
        session_fail(s, error);
        return false;
    }
    session_settings_store(s);
    session_replace_document(s, &fresh);
    session_settings_load(s);
    s->notice = "opened " + path;
    session_find_recovery(s);
    return true;
}

void session_new(Session* s) {
    Document fresh;
    doc_init(&fresh);
    fresh.revision = s->doc.revision + 1;
    session_replace_document(s, &fresh);
    s->notice = "new document";
}

bool session_export_files(Session* s, const std::string& folder) {
    std::string error;
    if (!doc_export_files(&s->doc, folder, &error)) {
        session_fail(s, error);
        return false;
    }
    s->notice = "wrote " + std::to_string(s->doc.tracks.size()) + " track files into " + folder;
    return true;
}

void session_restore_recovery(Session* s) {
    std::string error;
    std::string text = std::move(s->recovery_offer);
    s->recovery_offer.clear();
    if (!doc_take_text(&s->doc, text, doc_recovery_path(&s->doc), &error)) {
        session_fail(s, error);
        return;
    }
    s->notice = "restored the recovery copy: save to keep it";
}

void session_discard_recovery(Session* s) {
    s->recovery_offer.clear();
    session_remove_recovery(s);
}

// ---- what the window shows ----

std::string session_doc_name(const Session* s) {
    if (s->doc.path.empty()) return SESSION_UNTITLED;
    size_t slash = s->doc.path.rfind('/');
    return slash == std::string::npos ? s->doc.path : s->doc.path.substr(slash + 1);
}

std::string session_title(const Session* s) {
    return session_doc_name(s) + (doc_dirty(&s->doc) ? SESSION_UNSAVED_MARK : "") + " - " SESSION_PROGRAM;
}

std::string session_status(const Session* s) {
    std::string link = s->link.state == LINK_CONNECTED ? "demo connected" : s->link.message;
    if (s->link.state == LINK_LISTENING && s->link.message == "listening on port " + std::to_string(s->link.port))
        link = s->link.message;
    else if (s->link.state == LINK_LISTENING)
        link = s->link.message + "; listening on port " + std::to_string(s->link.port);
    std::string out = link;
    if (s->link.state == LINK_CONNECTED) {
        out += s->have_demo_row ? " | row " + std::to_string(s->demo_row) : " | row ?";
        out += s->playing ? " | playing" : " | paused";
    }
    out += " | " + session_doc_name(s) + (doc_dirty(&s->doc) ? " " SESSION_UNSAVED_MARK : "");
    out += session_ops_status(s);
    return out;
}
