// The tracker's operations on a block of keys and the show's markers: each is
// one step of the history (so one undo) and one batch of key changes for the
// demo. Rows never wrap: an operation that would take a key or a marker out
// of 0..INT32_MAX is refused (or, for a move, stopped at the edge).
//
// A block is the selection (or the cursor's cell) of the on-screen columns, as
// doc_block gives it; an operation changes keys of those columns only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/document/document.h"

// The join kind of value nudges: a run of nudges on the same keys is one step.
#define DOC_JOIN_NUDGE 1
// The most keys one operation may make: a repeat down to a far row could
// otherwise ask for billions.
#define DOC_OPERATION_MAX_KEYS 20000000

// Adds delta to the value of every key of the block, the result rounded to a
// ten-thousandth of delta (so that ten nudges of 0.1 add exactly 1); joined
// with the nudge before it on the same keys.
bool doc_nudge(Document* doc, const std::vector<int>& columns, double delta);
// Gives every key of the block one type.
bool doc_set_type(Document* doc, const std::vector<int>& columns, KeyType type);
// Every value of the block times factor, plus offset; refused (with *why) where a value would not be finite.
bool doc_scale_values(Document* doc, const std::vector<int>& columns, double factor, double offset, std::string* why);
// Moves the block's keys by rows (they keep their spacing and replace what is
// where they land), and the selection with them; stopped at row 0 and at the last row.
bool doc_move_block(Document* doc, const std::vector<int>& columns, int32_t rows);
// Mirrors the block's keys in time: the first row becomes the last. Each
// segment keeps its type, so a key takes the type of the key that started its segment.
bool doc_reverse_block(Document* doc, const std::vector<int>& columns);
// Stretches (factor > 1) or squeezes the block's keys in time from its first
// row; the selection follows. Keys that land on one row: the earliest stays.
bool doc_stretch_block(Document* doc, const std::vector<int>& columns, double factor, std::string* why);
// Repeats the rows of source back to back below it, down to last_row
// (inclusive; the last copy is cut there), replacing what was there.
bool doc_repeat_block(Document* doc, const std::vector<int>& columns, DocBlock source, int32_t last_row,
                      std::string* why);
// Inserts count empty rows at row in the given tracks: their keys from row on
// move down; with markers, the markers too. Refused when a key would pass the last row.
bool doc_insert_rows(Document* doc, const std::vector<int>& tracks, int32_t row, int32_t count, bool markers,
                     std::string* why);
// Deletes count rows at row in the given tracks: their keys there go, and later keys move up.
bool doc_delete_rows(Document* doc, const std::vector<int>& tracks, int32_t row, int32_t count, bool markers);

// The marker at a row, or null.
const DocMarker* doc_marker_at(const Document* doc, int32_t row);
// Sets a marker at a row, or renames the one there; false for an empty name or no change.
bool doc_set_marker(Document* doc, int32_t row, const std::string& name);
// Removes the marker at a row; false when none is there.
bool doc_remove_marker(Document* doc, int32_t row);
// The row of the next marker after row (direction 1) or before it (-1); -1 when there is none.
int32_t doc_marker_beside(const Document* doc, int32_t row, int direction);
