// The view settings of a document, kept between runs outside its .tracks file:
// rows per beat, beats per bar, rows per phrase, the folded groups, the column
// widths, follow, the edit step and hearing the row. One small text file per document, in the
// user's state folder ($XDG_STATE_HOME, else ~/.local/state), under
// sync-editor/, named after the document's file and a hash of its full path.
#pragma once

#include <string>

#include "editor/view/session.h"

#define SESSION_COLUMN_WIDTH_MIN 40
#define SESSION_COLUMN_WIDTH_MAX 480

// The settings as text: one "NAME VALUE" line each, a "fold GROUP" line per folded group.
std::string session_settings_text(const Session* s);
// Takes the settings of a text; lines it does not know, or values out of range, are left alone.
void session_settings_apply(Session* s, const std::string& text);
// Where the settings of a document file are kept ("" for an untitled document or when no folder is known).
std::string session_settings_path(const std::string& doc_path);
// Reads the settings of the document's file, when there are any.
void session_settings_load(Session* s);
// The width of a track's column in pixels: as resized, else the default.
int session_column_width(const Session* s, const std::string& track_name, int default_width);
// Resizes a track's column, within SESSION_COLUMN_WIDTH_MIN..SESSION_COLUMN_WIDTH_MAX.
void session_set_column_width(Session* s, const std::string& track_name, int width);
// Writes the settings of the document's file when they changed since they were
// read or written; false when nothing was written.
bool session_settings_store(Session* s);
