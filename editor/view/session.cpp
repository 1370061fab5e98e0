// The editor's session: document, demo link and music column joined.
#include "editor/view/session.h"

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

// The file at path as it stands now (exists is false when there is none).
static SessionFileStamp session_stamp(const std::string& path) {
    return path.empty() ? SessionFileStamp() : file_stamp(path.c_str());
}

static bool session_same_stamp(const SessionFileStamp& a, const SessionFileStamp& b) {
    return a.exists == b.exists && (!a.exists || (a.device == b.device && a.inode == b.inode && a.size == b.size &&
                                                  a.modified_ns == b.modified_ns));
}

void session_notify(Session* s, const std::string& text) {
    s->notice = text;
    s->notice_serial++;
}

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
    // A copy with nothing the file lacks holds nothing to lose.
    if (text == doc_text(&s->doc))
        remove_file(path.c_str());
    else
        s->recovery_offer = text;
}

void session_clear(Session* s) {
    doc_init(&s->doc);
    link_init(&s->link, 0);
    s->has_music = false;
    s->serving = true;
    s->playing = true;  // a demo plays from its start
    s->have_demo_row = false;
    s->demo_row = 0;
    s->follow = true;
    s->rows_per_beat = SESSION_DEFAULT_ROWS_PER_BEAT;
    s->beats_per_bar = SESSION_DEFAULT_BEATS_PER_BAR;
    s->editing = false;
    s->edit_cell = DocCell{0, 0};
    s->first_unsaved = -1;
    s->notice_time = 0;
    s->notice_serial = s->notice_serial_seen = 0;
    s->now = 0;
    s->demo_new_tracks = 0;
    s->demo_requests = 0;
    s->stale_rows = 0;
    s->sought_row = 0;
    s->recovery_stamp = SessionFileStamp();
    s->file_stamp = SessionFileStamp();
    s->question = SESSION_QUESTION_NONE;
    s->files_written = false;
    s->files_serial = 0;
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
        if (!session_stamp(options.doc_path).exists && errno == ENOENT) {
            s->doc.path = options.doc_path;
            s->notice = options.doc_path + " is a new file";
        } else if (!doc_open_file(&s->doc, options.doc_path, &error)) {
            // Nothing stands in for the refused show: a demo gets no keys until a document is opened or begun.
            s->serving = false;
            session_fail(s, error);
        }
        s->file_stamp = session_stamp(s->doc.path);
    }
    if (s->serving) session_find_recovery(s);
    s->recovery_revision = s->doc.revision;
    session_settings_load(s);
    link_start(&s->link, options.port, now);
    if (!options.music_path.empty()) {
        s->has_music = true;
        music_column_start(&s->music, options.music_path);
        preview_init(&s->preview, options.music_path);
    }
}

// Takes the outcome of a recovery copy written on its thread, once it is written.
static void session_take_recovery(Session* s, bool wait) {
    SessionRecoveryJob& job = s->recovery;
    if (!job.thread.joinable() || (!wait && !job.done.load())) return;
    job.thread.join();
    if (job.written) {
        s->recovery_stamp = job.stamp;
        s->recovery_stamp_path = job.path;
    } else {
        session_notify(s, job.path + ": recovery copy not written: " + strerror(job.error));
    }
}

void session_free(Session* s) {
    session_settings_store(s);
    preview_free(&s->preview);
    link_stop(&s->link);
    music_column_join(&s->music);
    session_take_recovery(s, true);
    if (!doc_dirty(&s->doc) && s->recovery_offer.empty()) session_remove_recovery(s);
}

// ---- the demo ----

// Sends a whole track's keys to a demo index.
static void session_send_track(Session* s, int32_t index, int track) {
    if (track < 0) return;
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

// The document's track for a name the demo asked for: -1 when it is not
// served (no document, a name no track file can hold, or too many new names).
static int session_track_for_demo(Session* s, const std::string& name) {
    if (!s->serving) return -1;
    if (!track_text_name_fits(name)) {
        session_notify(s, "the demo asked for track " + track_text_escape_name(name) +
                              ", whose name no track file can hold: not served");
        return -1;
    }
    int track = doc_find_track(&s->doc, name);
    if (track >= 0) return track;
    if (s->demo_new_tracks >= SESSION_DEMO_NEW_TRACKS_MAX) {
        session_notify(s, "the demo asked for more than " + std::to_string(SESSION_DEMO_NEW_TRACKS_MAX) +
                              " tracks the document lacks: the others are not added");
        return -1;
    }
    s->demo_new_tracks++;
    return doc_track_for_name(&s->doc, name);
}

// The cursor's row changed by something else than a move: a paused demo follows it too.
static void session_follow_cursor(Session* s, int32_t old_row) {
    if (s->doc.cursor.row == old_row || s->link.state != LINK_CONNECTED || s->playing) return;
    session_command(s, editor_message_seek(s->doc.cursor.row));
    s->demo_row = s->doc.cursor.row;
    s->have_demo_row = true;
}

static void session_handle(Session* s, const LinkEvent& e) {
    switch (e.kind) {
    case LINK_EVENT_CONNECTED:
        s->demo_tracks.clear();
        s->demo_names.clear();
        s->demo_new_tracks = 0;
        // A demo starts at row 0, playing: it is sent to the cursor's row, paused if the last one was.
        s->sought_row = s->doc.cursor.row;
        s->stale_rows = s->sought_row > 0 && s->playing ? SESSION_STALE_ROWS : 0;
        if (s->sought_row > 0) link_send(&s->link, editor_message_seek(s->sought_row));
        if (!s->playing) link_send(&s->link, editor_message_play_state(true));
        s->demo_row = s->sought_row;
        s->have_demo_row = true;
        session_notify(s, "demo connected at row " + std::to_string(s->sought_row));
        break;
    case LINK_EVENT_TRACK_REQUEST: {
        int track = session_track_for_demo(s, e.text);
        s->demo_tracks.push_back(track);
        s->demo_names.push_back(e.text);
        session_send_track(s, e.index, track);
        break;
    }
    case LINK_EVENT_ROW:
        // Rows from before the seek of a new demo are not where it is going.
        if (s->stale_rows > 0 && e.row < s->sought_row) {
            s->stale_rows--;
            break;
        }
        s->stale_rows = 0;
        s->demo_row = e.row;
        s->have_demo_row = true;
        // Typing pins the cell it began in.
        if (s->playing && s->follow && !s->editing && e.row >= 0)
            doc_set_cursor(&s->doc, DocCell{s->doc.cursor.track, e.row}, false);
        session_keep_loop(s);
        break;
    case LINK_EVENT_GONE:
        s->demo_tracks.clear();
        s->demo_names.clear();
        s->have_demo_row = false;
        session_notify(s, e.text);
        break;
    }
}

// Takes the link's news into the queue. A demo's messages left when it goes
// are dropped with it, and a demo that asks for more tracks than any show has is dropped.
static void session_queue_events(Session* s, const std::vector<LinkEvent>& news) {
    for (const LinkEvent& e : news) {
        if (e.kind == LINK_EVENT_GONE || e.kind == LINK_EVENT_CONNECTED) {
            s->events.erase(std::remove_if(s->events.begin(), s->events.end(),
                                           [](const LinkEvent& q) {
                                               return q.kind == LINK_EVENT_TRACK_REQUEST || q.kind == LINK_EVENT_ROW;
                                           }),
                            s->events.end());
            s->demo_requests = 0;
        }
        if (e.kind == LINK_EVENT_TRACK_REQUEST && ++s->demo_requests > SESSION_DEMO_REQUESTS_MAX) {
            std::vector<LinkEvent> gone;
            link_close_demo(&s->link, "dropped the demo: it asked for more than " +
                                          std::to_string(SESSION_DEMO_REQUESTS_MAX) + " tracks", &gone);
            session_queue_events(s, gone);
            return;
        }
        s->events.push_back(e);
    }
}

// Writes the recovery copy of a document on the job's thread.
static void session_write_recovery(SessionRecoveryJob* job, std::shared_ptr<const std::string> source) {
    job->snapshot.source = *source;
    std::string text = doc_text(&job->snapshot);
    job->written = write_file_atomically(job->path.c_str(), text.data(), text.size());
    job->error = errno;
    job->stamp = session_stamp(job->path);
    std::string().swap(job->snapshot.source);
    job->done.store(true);
}

// Writes the recovery copy a little after changes, on a thread of its own so
// that no frame waits for it, or removes it once nothing is unsaved.
static void session_keep_recovery(Session* s, double now) {
    session_take_recovery(s, false);
    if (s->doc.revision == s->recovery_revision || !s->recovery_offer.empty() || !s->serving) return;
    if (s->first_unsaved < 0) s->first_unsaved = now;
    if (now - s->first_unsaved < SESSION_RECOVERY_DELAY || s->recovery.thread.joinable()) return;
    s->recovery_revision = s->doc.revision;
    s->first_unsaved = -1;
    if (!doc_dirty(&s->doc)) {
        session_remove_recovery(s);
        return;
    }
    // The thread gets the keys and the text's lines, not the history. The keys
    // are copied into the arrays of the last copy; the text, which changes only
    // when the document is opened or saved, is copied once for as long as it stays.
    SessionRecoveryJob& job = s->recovery;
    job.snapshot.tracks.resize(s->doc.tracks.size());
    for (size_t i = 0; i < s->doc.tracks.size(); i++) {
        job.snapshot.tracks[i].name = s->doc.tracks[i].name;
        job.snapshot.tracks[i].keys.assign(s->doc.tracks[i].keys.begin(), s->doc.tracks[i].keys.end());
    }
    if (!job.source || job.source_of != s->doc.source.data() || job.source->size() != s->doc.source.size()) {
        job.source = std::make_shared<const std::string>(s->doc.source);
        job.source_of = s->doc.source.data();
    }
    job.snapshot.left_comments = s->doc.left_comments;
    job.path = doc_recovery_path(&s->doc);
    job.done.store(false);
    job.thread = std::thread(session_write_recovery, &job, job.source);
}

// Lets a notice stand for its time from when it was given.
static void session_age_notice(Session* s, double now) {
    if (s->notice != s->notice_seen || s->notice_serial != s->notice_serial_seen) {
        s->notice_seen = s->notice;
        s->notice_serial_seen = s->notice_serial;
        s->notice_time = now;
    } else if (!s->notice.empty() && now - s->notice_time >= SESSION_NOTICE_SECONDS) {
        s->notice.clear();
        s->notice_seen.clear();
    }
}

void session_update(Session* s, double now) {
    s->now = now;
    std::vector<LinkEvent> news;
    link_poll(&s->link, now, &news);
    session_queue_events(s, news);
    size_t count = std::min(s->events.size(), (size_t)SESSION_EVENTS_PER_FRAME);
    std::vector<LinkEvent> handled(std::make_move_iterator(s->events.begin()),
                                   std::make_move_iterator(s->events.begin() + (long)count));
    s->events.erase(s->events.begin(), s->events.begin() + (long)count);
    for (const LinkEvent& e : handled) session_handle(s, e);
    session_send_changes(s);
    session_keep_recovery(s, now);
    session_age_notice(s, now);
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
    session_follow_cursor(s, old_row);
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
    if (!number_char && !s->editing) return false;
    if (!s->editing) {
        s->editing = true;
        s->edit_text.clear();
        s->edit_cell = s->doc.cursor;
    }
    // Kept in the text, so that the cell shows it and Enter refuses the whole entry.
    if (!number_char) session_notify(s, std::string("'") + c + "' is no part of a number: the entry will be refused");
    if (s->edit_text.size() < SESSION_EDIT_MAX || !number_char) s->edit_text += c;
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
    // strtof would take more than a value's characters (an exponent, "inf"): those are refused too.
    bool plain = s->edit_text.find_first_not_of("0123456789-.") == std::string::npos;
    if (s->edit_text.empty() || !plain || *end || errno == ERANGE || !std::isfinite(value)) {
        session_notify(s, "'" + s->edit_text + "' is not a number");
        return false;
    }
    s->doc.cursor = s->edit_cell;
    if (doc_set_value(&s->doc, value)) s->notice.clear();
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
    session_notify(s, "copied " + std::to_string(s->doc.clipboard.keys.size()) + " keys");
}

void session_cut(Session* s) {
    doc_cut(&s->doc, session_columns(s));
    session_notify(s, "cut " + std::to_string(s->doc.clipboard.keys.size()) + " keys");
}

void session_paste(Session* s) {
    s->editing = false;
    doc_paste(&s->doc, session_columns(s));
}

void session_undo(Session* s) {
    s->editing = false;
    int32_t old_row = s->doc.cursor.row;
    if (!doc_undo(&s->doc)) session_notify(s, "nothing to undo");
    session_follow_cursor(s, old_row);
}

void session_redo(Session* s) {
    s->editing = false;
    int32_t old_row = s->doc.cursor.row;
    if (!doc_redo(&s->doc)) session_notify(s, "nothing to redo");
    session_follow_cursor(s, old_row);
}

// ---- the demo's commands ----

void session_toggle_play(Session* s) {
    if (s->link.state != LINK_CONNECTED) {
        session_notify(s, "no demo connected");
        return;
    }
    s->playing = !s->playing;
    session_command(s, editor_message_play_state(!s->playing));
}

void session_demo_write_files(Session* s) {
    if (s->link.state != LINK_CONNECTED) {
        session_notify(s, "no demo connected: use Export files to write them here");
        return;
    }
    session_command(s, editor_message_write_files());
    s->files_written = true;
    s->files_serial = s->doc.done ? s->doc.history[s->doc.done - 1].serial : 0;
    session_notify(s, "the demo writes its track files");
}

// ---- files ----

void session_remove_recovery(Session* s) {
    // A copy written since by another editor on the same file is that one's to remove.
    session_take_recovery(s, true);
    if (!s->recovery_stamp.exists) return;
    if (session_same_stamp(session_stamp(s->recovery_stamp_path), s->recovery_stamp))
        remove_file(s->recovery_stamp_path.c_str());
    s->recovery_stamp = SessionFileStamp();
}

// True when the file at path is the document's own file (the same file, by any name).
static bool session_is_own_file(const Session* s, const std::string& path) {
    if (s->doc.path.empty()) return false;
    if (path == s->doc.path) return true;
    SessionFileStamp a = session_stamp(path), b = session_stamp(s->doc.path);
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// True when the document's file is no longer what was opened or saved: someone else wrote it.
static bool session_file_changed(Session* s) {
    SessionFileStamp now = session_stamp(s->doc.path);
    if (session_same_stamp(now, s->file_stamp)) return false;
    if (!now.exists) return false;  // gone: a save writes it anew
    // Written again with the same bytes (a checkout of the same text): nothing to ask.
    std::string text;
    if (read_whole_file(s->doc.path.c_str(), &text) && text == s->doc.source && s->file_stamp.exists) {
        s->file_stamp = now;
        return false;
    }
    return true;
}

// Writes the document to target, with no question asked.
static bool session_write(Session* s, const std::string& target) {
    std::string error;
    std::string old_path = s->doc.path;
    session_take_recovery(s, true);
    if (!doc_save(&s->doc, target, &error)) {
        session_fail(s, error);
        return false;
    }
    session_remove_recovery(s);
    // Saved under a new name, the document takes its view settings along.
    if (target != old_path) {
        s->settings_text.clear();
        session_settings_store(s);
    }
    s->recovery.source.reset();  // the text saved is the source now
    s->file_stamp = session_stamp(target);
    s->recovery_revision = s->doc.revision;
    s->first_unsaved = -1;
    s->files_written = false;
    session_notify(s, "saved " + target);
    return true;
}

bool session_save(Session* s, const std::string& path) {
    std::string target = path.empty() ? s->doc.path : path;
    if (target.empty()) {
        session_fail(s, "the document has no file yet: use Save as");
        return false;
    }
    bool own = session_is_own_file(s, target);
    if ((!own && session_stamp(target).exists) || (own && session_file_changed(s))) {
        s->question = own ? SESSION_QUESTION_CHANGED : SESSION_QUESTION_REPLACE;
        s->question_path = target;
        return false;
    }
    return session_write(s, target);
}

void session_check_file(Session* s) {
    if (s->question != SESSION_QUESTION_NONE || s->doc.path.empty() || !s->serving) return;
    if (!session_file_changed(s)) return;
    s->question = SESSION_QUESTION_CHANGED;
    s->question_path = s->doc.path;
}

// Takes the keys of the document's file as it is on disk now, as one step of the history.
static bool session_reload(Session* s) {
    std::string text, error;
    if (!read_whole_file(s->doc.path.c_str(), &text)) {
        session_fail(s, s->doc.path + ": cannot read: " + strerror(errno));
        return false;
    }
    int32_t old_row = s->doc.cursor.row;
    if (!doc_take_text(&s->doc, text, s->doc.path, &error)) {
        session_fail(s, error);
        return false;
    }
    s->doc.source = text;
    s->recovery.source.reset();
    s->doc.left_comments.clear();
    s->doc.saved_serial = s->doc.done ? s->doc.history[s->doc.done - 1].serial : 0;
    s->doc.tracks_added = false;
    s->file_stamp = session_stamp(s->doc.path);
    session_follow_cursor(s, old_row);
    session_notify(s, "reloaded " + s->doc.path + ": undo brings back what was there before");
    return true;
}

bool session_answer(Session* s, SessionAnswer answer) {
    SessionQuestion question = s->question;
    std::string path = s->question_path;
    s->question = SESSION_QUESTION_NONE;
    s->question_path.clear();
    if (question == SESSION_QUESTION_NONE) return false;
    switch (answer) {
    case SESSION_ANSWER_WRITE: return session_write(s, path);
    case SESSION_ANSWER_RELOAD:
        if (question == SESSION_QUESTION_CHANGED) session_reload(s);
        return false;
    case SESSION_ANSWER_ELSEWHERE:
    case SESSION_ANSWER_CANCEL: return false;
    }
    return false;
}

std::string session_question_text(const Session* s) {
    if (s->question == SESSION_QUESTION_REPLACE)
        return s->question_path + " already exists and is not " + session_doc_name(s) + "'s file. Replace it?";
    if (s->question == SESSION_QUESTION_CHANGED)
        return s->question_path + " was changed on disk since it was opened or saved here.";
    return "";
}

bool session_has_unsaved(const Session* s) {
    uint64_t serial = s->doc.done ? s->doc.history[s->doc.done - 1].serial : 0;
    return doc_dirty(&s->doc) || (s->files_written && s->files_serial != serial);
}

std::string session_unsaved_text(const Session* s) {
    std::string text = doc_dirty(&s->doc) ? session_doc_name(s) + " has unsaved changes." : "";
    uint64_t saved = s->doc.saved_serial;
    if (s->files_written && s->files_serial != saved)
        text += std::string(text.empty() ? "" : "\n") +
                "The demo's track files, written with Ctrl+E, hold keys that the saved text does not: "
                "the build keeps those files until the text is saved again.";
    return text;
}

// Puts the demo's tracks onto a document just opened: it drops what it was sent and gets the new keys.
static void session_replace_document(Session* s, Document* fresh) {
    session_send_changes(s);
    std::string bytes;
    std::vector<int> mapped;
    // The document being replaced has its recovery copy no more (when this editor wrote it).
    session_remove_recovery(s);
    s->serving = true;
    int32_t old_row = s->doc.cursor.row;
    for (size_t i = 0; i < s->demo_tracks.size(); i++) {
        int old = s->demo_tracks[i];
        if (old >= 0)
            for (const TrackKey& k : s->doc.tracks[(size_t)old].keys)
                bytes += editor_message_remove_key((int32_t)i, k.row);
        const std::string& name = s->demo_names[i];
        mapped.push_back(track_text_name_fits(name) ? doc_track_for_name(fresh, name) : -1);
    }
    fresh->tracks_added = false;
    fresh->clipboard = std::move(s->doc.clipboard);
    s->doc = std::move(*fresh);
    s->recovery.source.reset();
    s->file_stamp = session_stamp(s->doc.path);
    s->files_written = false;
    s->question = SESSION_QUESTION_NONE;
    s->demo_tracks = mapped;
    for (size_t i = 0; i < mapped.size(); i++)
        if (mapped[i] >= 0)
            for (const TrackKey& k : s->doc.tracks[(size_t)mapped[i]].keys)
                bytes += editor_message_put_key((int32_t)i, k);
    link_send(&s->link, bytes);
    session_follow_cursor(s, old_row);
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
    session_notify(s, "opened " + path);
    session_find_recovery(s);
    return true;
}

void session_new(Session* s) {
    Document fresh;
    doc_init(&fresh);
    fresh.revision = s->doc.revision + 1;
    session_replace_document(s, &fresh);
    session_notify(s, "new document");
}

bool session_export_files(Session* s, const std::string& folder) {
    std::string error;
    if (!doc_export_files(&s->doc, folder, &error)) {
        session_fail(s, error);
        return false;
    }
    session_notify(s, "wrote " + std::to_string(s->doc.tracks.size()) + " track files into " + folder);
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
    // Its keys are in the document now: the copy is this editor's to replace and remove.
    s->recovery_stamp_path = doc_recovery_path(&s->doc);
    s->recovery_stamp = session_stamp(s->recovery_stamp_path);
    session_notify(s, "restored the recovery copy: save to keep it");
}

void session_discard_recovery(Session* s) {
    s->recovery_offer.clear();
    // The one found at start, thrown away as asked.
    remove_file(doc_recovery_path(&s->doc).c_str());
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
    if (!s->serving) out += " | nothing served to the demo: open a document (Ctrl+O) or begin one (Ctrl+N)";
    if (s->link.state == LINK_CONNECTED) {
        out += s->have_demo_row ? " | row " + std::to_string(s->demo_row) : " | row ?";
        out += s->playing ? " | playing" : " | paused";
    }
    out += " | " + session_doc_name(s) + (doc_dirty(&s->doc) ? " " SESSION_UNSAVED_MARK : "");
    out += session_ops_status(s);
    // The cursor's track by its whole name, which a column may have no room for.
    int track = s->doc.cursor.track;
    if (track >= 0 && track < (int)s->doc.tracks.size()) out += " | " + s->doc.tracks[(size_t)track].name;
    return out;
}
