// The tracker's operations on blocks of keys, and the show's markers.
#include "editor/document/operations.h"

#include <algorithm>
#include <cmath>

// A change with no key on one side carries the row on that side all the same.
static TrackKey ops_no_key(int32_t row) {
    return TrackKey{row, 0, KEY_TYPE_STEP};
}

// Index of the first key at or after row.
static size_t ops_lower_bound(const DocTrack* t, int64_t row) {
    // Rows come in 64 bits so that a caller can ask for hi + 1 with hi at INT32_MAX. That gives
    // the end of the keys here, where a plain cast would wrap to a negative row and find the
    // start.
    if (row > INT32_MAX) return t->keys.size();
    if (row < INT32_MIN) return 0;
    return (size_t)(std::lower_bound(t->keys.begin(), t->keys.end(), (int32_t)row,
                                     [](const TrackKey& k, int32_t r) { return k.row < r; }) -
                    t->keys.begin());
}

// The changes that make rows lo..hi of a track hold exactly keys (sorted by
// row, one a row, all inside lo..hi): the old keys and the new, merged by row.
static void ops_replace_range(const Document* doc, int track, int64_t lo, int64_t hi, const std::vector<TrackKey>& keys,
                              std::vector<KeyChange>* out) {
    const DocTrack* t = &doc->tracks[(size_t)track];
    // Both indexes bound a half-open run of old keys, k up to but not including end, while n walks
    // the new keys.
    size_t k = ops_lower_bound(t, lo), end = ops_lower_bound(t, hi + 1), n = 0;
    while (k < end || n < keys.size()) {
        // The lower row goes first, and equal rows go together. Old keys on 4 and 8 with new ones
        // on 8 and 12 give a removal on 4, a replacement on 8 and an addition on 12. At least one
        // side is taken each turn, so the loop ends, and the tests for an exhausted side come
        // first so that neither list is read past its end.
        bool take_old = n == keys.size() || (k < end && t->keys[k].row <= keys[n].row);
        bool take_new = k == end || (n < keys.size() && keys[n].row <= t->keys[k].row);
        int32_t row = take_old ? t->keys[k].row : keys[n].row;
        // A key that stays as it was gets an entry too, with equal sides.
        out->push_back(KeyChange{track, take_old, take_new, take_old ? t->keys[k] : ops_no_key(row),
                                 take_new ? keys[n] : ops_no_key(row)});
        k += take_old;
        n += take_new;
    }
}

// The keys of a track inside rows lo..hi.
static std::vector<TrackKey> ops_keys_in(const DocTrack* t, int64_t lo, int64_t hi) {
    // The result is a copy, so callers can shift its rows while the document still holds the old
    // keys that ops_replace_range compares against.
    return std::vector<TrackKey>(t->keys.begin() + (long)ops_lower_bound(t, lo), t->keys.begin() + (long)ops_lower_bound(t, hi + 1));
}

// True when the document has a cursor on a track and there are columns to work on.
static bool ops_ready(const Document* doc, const std::vector<int>& columns) {
    return doc->cursor.track >= 0 && doc->cursor.track < (int)doc->tracks.size() && !columns.empty();
}

// The tracks of a block's columns.
static std::vector<int> ops_block_tracks(const std::vector<int>& columns, DocBlock b) {
    std::vector<int> tracks;
    // Columns follow the screen, which may order tracks differently from the document. Sorting
    // brings the changes out by track, as a step of the history keeps them: with columns 2, 0, 1 a
    // block over the first two gives tracks 0 and 2.
    for (int c = b.column0; c <= b.column1 && c < (int)columns.size(); c++) tracks.push_back(columns[(size_t)c]);
    std::sort(tracks.begin(), tracks.end());
    return tracks;
}

// Applies an operation's changes with the cursor as it is now as the step's
// cursor after, and the cursor before as given.
static bool ops_apply(Document* doc, std::vector<KeyChange> changes, DocCell before) {
    // The step must have been made before history.back() is touched; otherwise the cursors would
    // be written into an older step, or into an empty history.
    if (!doc_apply(doc, std::move(changes))) return false;
    doc->history.back().cursor_before = before;
    doc->history.back().cursor_after = doc->cursor;
    return true;
}

// The changes that give every key of the block a new key made from it (same row).
template <typename F>
static std::vector<KeyChange> ops_map_keys(const Document* doc, const std::vector<int>& columns, DocBlock b, F make) {
    std::vector<KeyChange> changes;
    for (int track : ops_block_tracks(columns, b)) {
        const DocTrack* t = &doc->tracks[(size_t)track];
        for (size_t k = ops_lower_bound(t, b.row0); k < t->keys.size() && t->keys[k].row <= b.row1; k++) {
            TrackKey after = make(t->keys[k]);
            // Whatever make returns, the key keeps its row, so the changes stay sorted and no two
            // land on one row.
            after.row = t->keys[k].row;
            changes.push_back(KeyChange{track, true, true, t->keys[k], after});
        }
    }
    return changes;
}

bool doc_nudge(Document* doc, const std::vector<int>& columns, double delta) {
    // A delta of zero would also make the grain zero, and the rounding divides by it.
    if (!ops_ready(doc, columns) || delta == 0 || !std::isfinite(delta)) return false;
    double grain = std::fabs(delta) / 10000.0;
    bool finite = true;
    std::vector<KeyChange> changes = ops_map_keys(doc, columns, doc_block(doc, columns), [&](const TrackKey& k) {
        TrackKey out = k;
        double v = std::round(((double)k.value + delta) / grain) * grain;
        out.value = (float)v;
        finite = finite && std::isfinite(out.value);
        return out;
    });
    // One value that isn't finite refuses the nudge for the whole block, before anything is
    // applied.
    if (!finite || changes.empty()) return false;
    // Nudges in a row on the same keys join into one step, so one undo takes them all back.
    return doc_apply_joined(doc, std::move(changes), DOC_JOIN_NUDGE);
}

// Returns false as well when every key of the block already has the type, since doc_apply then
// finds nothing to change.
bool doc_set_type(Document* doc, const std::vector<int>& columns, KeyType type) {
    if (!ops_ready(doc, columns) || type < 0 || type >= KEY_TYPE_COUNT) return false;
    return doc_apply(doc, ops_map_keys(doc, columns, doc_block(doc, columns), [&](const TrackKey& k) {
        TrackKey out = k;
        out.type = type;
        return out;
    }));
}

// The factor applies before the offset: value 2 with factor 3 and offset 1 gives 7. The sum is
// done in double and rounded to float once. *why is written only when a result isn't finite; the
// other false returns leave it alone.
bool doc_scale_values(Document* doc, const std::vector<int>& columns, double factor, double offset, std::string* why) {
    if (!ops_ready(doc, columns)) return false;
    bool finite = true;
    std::vector<KeyChange> changes = ops_map_keys(doc, columns, doc_block(doc, columns), [&](const TrackKey& k) {
        TrackKey out = k;
        out.value = (float)((double)k.value * factor + offset);
        finite = finite && std::isfinite(out.value);
        return out;
    });
    if (!finite) {
        *why = "a value would not be a finite number: nothing scaled";
        return false;
    }
    return doc_apply(doc, std::move(changes));
}

bool doc_move_block(Document* doc, const std::vector<int>& columns, int32_t rows) {
    if (!ops_ready(doc, columns)) return false;
    DocBlock b = doc_block(doc, columns);
    // The shift is cut so that the block stays whole between row 0 and the last row: rows 10 to 19
    // moved by -15 go up by 10, to rows 0 to 9.
    int64_t shift = std::clamp<int64_t>(rows, -(int64_t)b.row0, (int64_t)INT32_MAX - b.row1);
    if (shift == 0) return false;
    // The range spans the old place, the new place and the gap between. Rows 4 to 7 moved down by
    // 8 rewrite rows 4 to 15: keys on 8 to 11 must be listed again to survive, and those on 12 to
    // 15 give way.
    int64_t lo = std::min<int64_t>(b.row0, b.row0 + shift), hi = std::max<int64_t>(b.row1, b.row1 + shift);
    std::vector<KeyChange> changes;
    for (int track : ops_block_tracks(columns, b)) {
        const DocTrack* t = &doc->tracks[(size_t)track];
        std::vector<TrackKey> now;
        // What stays: keys of the range outside both the block and where it lands.
        for (const TrackKey& k : ops_keys_in(t, lo, hi)) {
            bool in_block = k.row >= b.row0 && k.row <= b.row1;
            bool landed_on = k.row >= b.row0 + shift && k.row <= b.row1 + shift;
            // This test comes first because a shift smaller than the block makes both places
            // overlap: a key lying in both has to move along, not be dropped as landed on.
            if (in_block) {
                TrackKey moved = k;
                moved.row = (int32_t)(k.row + shift);
                now.push_back(moved);
            } else if (!landed_on) {
                now.push_back(k);
            }
        }
        // Moved and staying keys were gathered in their old order, and ops_replace_range needs
        // them by new row. No row occurs twice, as the keys landed on were left out.
        std::sort(now.begin(), now.end(), [](const TrackKey& a, const TrackKey& c) { return a.row < c.row; });
        ops_replace_range(doc, track, lo, hi, now, &changes);
    }
    DocCell before = doc->cursor;
    // Cursor and anchor move by the cut shift, not by the rows asked for, so the selection still
    // covers the block. Both lie inside it, so neither can leave the grid.
    doc->cursor.row = (int32_t)(doc->cursor.row + shift);
    if (doc->selecting) doc->anchor.row = (int32_t)(doc->anchor.row + shift);
    // An empty block moves all the same, as a step of nothing.
    return ops_apply(doc, std::move(changes), before);
}

bool doc_reverse_block(Document* doc, const std::vector<int>& columns) {
    if (!ops_ready(doc, columns)) return false;
    DocBlock b = doc_block(doc, columns);
    std::vector<KeyChange> changes;
    for (int track : ops_block_tracks(columns, b)) {
        const DocTrack* t = &doc->tracks[(size_t)track];
        std::vector<TrackKey> keys = ops_keys_in(t, b.row0, b.row1);
        if (keys.empty()) continue;
        std::vector<TrackKey> now(keys.size());
        size_t n = keys.size();
        for (size_t i = 0; i < n; i++) {
            // Taking the old keys from last to first gives the mirrored rows in ascending order.
            TrackKey k = keys[n - 1 - i];
            // Row r goes to row0 + row1 - r: in a block of rows 10 to 20 a key on 12 lands on 18.
            // The sum of two rows can pass 32 bits.
            k.row = (int32_t)((int64_t)b.row0 + b.row1 - k.row);
            // The segment that ended at this key now starts at it; the block's
            // last key keeps the type of the segment after the block.
            k.type = i + 1 < n ? keys[n - 2 - i].type : keys[n - 1].type;
            // With keys A linear, B step and C smooth the result is C step, B linear, A smooth:
            // the stretch between A and B stays linear though B now starts it. A lone key keeps
            // its own type.
            now[i] = k;
        }
        ops_replace_range(doc, track, b.row0, b.row1, now, &changes);
    }
    return ops_apply(doc, std::move(changes), doc->cursor);
}

bool doc_stretch_block(Document* doc, const std::vector<int>& columns, double factor, std::string* why) {
    if (!ops_ready(doc, columns)) return false;
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(factor > 0) || !std::isfinite(factor)) {
        *why = "the factor must be a number above 0";
        return false;
    }
    DocBlock b = doc_block(doc, columns);
    // A block of n rows becomes one of n times factor rows (one at least).
    double height = std::max(1.0, std::round(((double)b.row1 - b.row0 + 1) * factor));
    double new_end = (double)b.row0 + height - 1;
    // Compared while still a double, since a huge factor gives a row that no integer type here
    // could hold.
    if (new_end > INT32_MAX) {
        *why = "stretched, the block would pass the last row: nothing changed";
        return false;
    }
    // Shrinking must clear down to the old end, and growing overwrites down to the new one. Rows 8
    // to 11 times 1.5 end on 13, so keys that stood on 12 and 13 are replaced; keys further down
    // don't shift.
    int64_t end = (int64_t)new_end, hi = std::max<int64_t>(b.row1, end);
    std::vector<KeyChange> changes;
    for (int track : ops_block_tracks(columns, b)) {
        const DocTrack* t = &doc->tracks[(size_t)track];
        std::vector<TrackKey> now;
        for (const TrackKey& k : ops_keys_in(t, b.row0, b.row1)) {
            // The cap matters when the height was rounded down: ten rows times 0.34 make 3 rows,
            // but the tenth row's start falls at offset 3 and is held at offset 2.
            TrackKey moved = k;
            // Row r of the block spans [r, r + 1); it goes where that span's start lands, inside the new block.
            moved.row = (int32_t)std::min<double>((double)b.row0 + std::floor((double)(k.row - b.row0) * factor), new_end);
            // Shrinking can put several keys on one row, and the first wins: at factor 0.5,
            // offsets 2 and 3 both go to 1 and the key from 2 stays. Rows never decrease here, so
            // looking at the last one is enough.
            if (now.empty() || now.back().row != moved.row) now.push_back(moved);
        }
        ops_replace_range(doc, track, b.row0, hi, now, &changes);
    }
    DocCell before = doc->cursor;
    // The selection keeps its top and takes the new height.
    if (doc->selecting) {
        // With both corners on one row the cursor counts as the bottom. Only rows are written, so
        // each corner keeps its track.
        DocCell* bottom = doc->cursor.row >= doc->anchor.row ? &doc->cursor : &doc->anchor;
        DocCell* top = bottom == &doc->cursor ? &doc->anchor : &doc->cursor;
        top->row = b.row0;
        bottom->row = (int32_t)end;
    }
    return ops_apply(doc, std::move(changes), before);
}

// Fills the rows after source down to last_row with copies of it. The source is passed in, not
// read from the selection, and the cursor stays where it is.
bool doc_repeat_block(Document* doc, const std::vector<int>& columns, DocBlock source, int32_t last_row,
                      std::string* why) {
    if (!ops_ready(doc, columns) || last_row <= source.row1) return false;
    int64_t height = (int64_t)source.row1 - source.row0 + 1;
    std::vector<int> tracks = ops_block_tracks(columns, source);
    // Rounded up, so a last copy that only partly fits is counted: rows 0 to 3 repeated to row 9
    // make 2 copies, the second cut after row 9.
    int64_t copies = ((int64_t)last_row - source.row1 + height - 1) / height;
    size_t in_source = 0;
    for (int track : tracks) in_source += ops_keys_in(&doc->tracks[(size_t)track], source.row0, source.row1).size();
    // Checked before any copy is built, and in double so that the product can't overflow. A cut
    // last copy counts in full, so the figure may be higher than the keys really made.
    if ((double)in_source * (double)copies > DOC_OPERATION_MAX_KEYS) {
        *why = "the repeat would make more than " + std::to_string(DOC_OPERATION_MAX_KEYS) + " keys: nothing changed";
        return false;
    }
    std::vector<KeyChange> changes;
    for (int track : tracks) {
        std::vector<TrackKey> pattern = ops_keys_in(&doc->tracks[(size_t)track], source.row0, source.row1);
        std::vector<TrackKey> now;
        for (int64_t c = 1; c <= copies && !pattern.empty(); c++) {
            for (TrackKey k : pattern) {
                int64_t row = k.row + c * height;
                // The pattern is sorted, so the keys after this one would pass last_row too.
                if (row > last_row) break;
                k.row = (int32_t)row;
                now.push_back(k);
            }
        }
        // Runs for an empty pattern as well: repeating empty rows clears the keys below them.
        ops_replace_range(doc, track, (int64_t)source.row1 + 1, last_row, now, &changes);
    }
    return ops_apply(doc, std::move(changes), doc->cursor);
}

// The markers moved as rows are inserted (count > 0) or deleted (count < 0) at row.
static std::vector<DocMarker> ops_markers_shifted(const Document* doc, int32_t row, int64_t count) {
    std::vector<DocMarker> out;
    for (const DocMarker& m : doc->markers) {
        if (m.row < row) {
            // With count negative, row - count is the first row that stays. Deleting 3 rows at 10
            // drops markers on 10 to 12 and brings the one on 13 to 10. When inserting, a marker
            // on the row itself moves down.
            out.push_back(m);
        } else if (count > 0 || m.row >= row - count) {
            out.push_back(DocMarker{(int32_t)(m.row + count), m.name});
        }
    }
    return out;
}

bool doc_insert_rows(Document* doc, const std::vector<int>& tracks, int32_t row, int32_t count, bool markers,
                     std::string* why) {
    if (count <= 0 || tracks.empty()) return false;
    // Markers and keys are sorted, so testing the last of each list covers the rest. The tests run
    // before any change, so a refusal leaves the document as it was.
    bool beyond = markers && !doc->markers.empty() && (int64_t)doc->markers.back().row + count > INT32_MAX &&
                  doc->markers.back().row >= row;
    for (int track : tracks) {
        const DocTrack* t = &doc->tracks[(size_t)track];
        if (!t->keys.empty() && t->keys.back().row >= row && (int64_t)t->keys.back().row + count > INT32_MAX) beyond = true;
    }
    if (beyond) {
        *why = "a key or marker would pass the last row: no rows inserted";
        return false;
    }
    std::vector<int> sorted = tracks;
    std::sort(sorted.begin(), sorted.end());
    std::vector<KeyChange> changes;
    for (int track : sorted) {
        std::vector<TrackKey> now = ops_keys_in(&doc->tracks[(size_t)track], row, INT32_MAX);
        // Can't overflow, as the test above refused any track whose last key would pass INT32_MAX.
        for (TrackKey& k : now) k.row += count;
        ops_replace_range(doc, track, row, INT32_MAX, now, &changes);
    }
    DocCell before = doc->cursor;
    // When markers are to stay, the present ones are handed over unchanged, so only the keys count
    // as a change.
    std::vector<DocMarker> moved = markers ? ops_markers_shifted(doc, row, count) : doc->markers;
    if (!doc_apply_with_markers(doc, std::move(changes), std::move(moved))) return false;
    doc->history.back().cursor_before = before;
    return true;
}

// Deleting 2 rows at 4 removes the keys on 4 and 5 and brings the key on 6 to 4. Tracks not listed
// keep their keys where they are.
bool doc_delete_rows(Document* doc, const std::vector<int>& tracks, int32_t row, int32_t count, bool markers) {
    if (count <= 0 || tracks.empty()) return false;
    std::vector<int> sorted = tracks;
    std::sort(sorted.begin(), sorted.end());
    std::vector<KeyChange> changes;
    int64_t gone_end = (int64_t)row + count;  // the first row that stays
    for (int track : sorted) {
        // gone_end may lie past the last row; the bounds are 64 bits wide, and the list then comes
        // out empty, so every key from row on is removed.
        std::vector<TrackKey> now = ops_keys_in(&doc->tracks[(size_t)track], gone_end, INT32_MAX);
        for (TrackKey& k : now) k.row -= count;
        ops_replace_range(doc, track, row, INT32_MAX, now, &changes);
    }
    DocCell before = doc->cursor;
    std::vector<DocMarker> moved = markers ? ops_markers_shifted(doc, row, -(int64_t)count) : doc->markers;
    if (!doc_apply_with_markers(doc, std::move(changes), std::move(moved))) return false;
    doc->history.back().cursor_before = before;
    return true;
}

// ---- markers ----

// Where the marker of a row is, or would go.
static std::vector<DocMarker>::const_iterator ops_marker_bound(const Document* doc, int32_t row) {
    return std::lower_bound(doc->markers.begin(), doc->markers.end(), row,
                            [](const DocMarker& m, int32_t r) { return m.row < r; });
}

const DocMarker* doc_marker_at(const Document* doc, int32_t row) {
    auto at = ops_marker_bound(doc, row);
    // The pointer leads into the document's own list, so it holds only until the markers change.
    return at != doc->markers.end() && at->row == row ? &*at : nullptr;
}

bool doc_set_marker(Document* doc, int32_t row, const std::string& name) {
    if (name.empty()) return false;
    std::vector<DocMarker> markers = doc->markers;
    // The bound is found in the document's list, and its offset serves the copy because both are
    // still equal. Editing a copy leaves the old markers in the document for
    // doc_apply_with_markers to compare with.
    auto at = markers.begin() + (ops_marker_bound(doc, row) - doc->markers.begin());
    if (at != markers.end() && at->row == row)
        at->name = name;
    else
        markers.insert(at, DocMarker{row, name});
    return doc_apply_with_markers(doc, {}, std::move(markers));
}

bool doc_remove_marker(Document* doc, int32_t row) {
    // Without this the bound could be the end of the list or another row's marker, and the erase
    // would hit the wrong place.
    if (!doc_marker_at(doc, row)) return false;
    std::vector<DocMarker> markers = doc->markers;
    markers.erase(markers.begin() + (ops_marker_bound(doc, row) - doc->markers.begin()));
    return doc_apply_with_markers(doc, {}, std::move(markers));
}

// The nearest marker strictly after row, or strictly before it for a direction of 0 or less; -1
// when there is none. With markers on 8 and 16, going forward from 8 gives 16, going back from 10
// gives 8, and going back from 8 gives -1.
int32_t doc_marker_beside(const Document* doc, int32_t row, int direction) {
    auto at = ops_marker_bound(doc, row);
    if (direction > 0) {
        if (at != doc->markers.end() && at->row == row) at++;
        return at != doc->markers.end() ? at->row : -1;
    }
    return at != doc->markers.begin() ? (at - 1)->row : -1;
}
