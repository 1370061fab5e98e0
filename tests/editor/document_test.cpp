// The editor's document: the text it writes back (unchanged lines byte for
// byte, edited keys in place, comments kept), the edit commands, the clipboard,
// the history (random sequences undone to the start and redone to the end,
// with what the demo is sent kept in step), files and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "editor/document/document.h"
#include "sync/device.h"
#include "tests/editor/document_support.h"
#include "tests/support/process.h"

namespace {

// Looks the track up by name, so a case does not depend on column numbers. The final false drops
// any selection and leaves the one cell as what the next command acts on.
void put_cursor(Document* doc, const std::string& track, int32_t row) {
    doc_set_cursor(doc, DocCell{doc_find_track(doc, track), row}, false);
}

// The blanks matter: in cam:x values start at column 7, type words at 16 and comments at 25,
// counted from 0, while global:switch uses the narrower 3 and 6. The expected texts below rely on
// both layouts, so a changed blank here changes them too.
const char* const SMALL =
    "# camera\n"
    "\n"
    "track cam:x               # the swing\n"
    "0      0.5      smooth   # start\n"
    "16     1        step     # hit\n"
    "32     -2       linear\n"
    "\n"
    "# the switch\n"
    "track global:switch\n"
    "0  0  step\n";

}  // namespace

// Loads the show's own track file and saves it unedited; a single blank or line end rewritten on
// the way would make the byte comparison fail.
TEST(DocumentText, OpenAndSaveOfTheShowWritesTheSameBytes) {
    std::string path = std::string(DEMO_SOURCE_DIR) + "/data/tracks/quarnel.tracks";
    std::string original = read_file(path);
    ASSERT_FALSE(original.empty());
    Document doc;
    doc_init(&doc);
    std::string error;
    ASSERT_TRUE(doc_open_file(&doc, path, &error)) << error;
    EXPECT_EQ(doc.tracks.size(), 13u);
    EXPECT_FALSE(doc_dirty(&doc));
    // The save goes to a temporary folder, so the show's file in the source tree is only read.
    std::string copy = make_temp_dir("doc-roundtrip") + "/quarnel.tracks";
    ASSERT_TRUE(doc_save(&doc, copy, &error)) << error;
    EXPECT_EQ(read_file(copy), original);
    // Saving under another name also moves the document to that name.
    EXPECT_EQ(doc.path, copy);
}

// Compares the whole text rather than the edited line alone, so a change that spills over to a
// neighbouring line, a blank line or a comment is caught as well.
TEST(DocumentText, EditsChangeOnlyTheirOwnLinesAndKeepComments) {
    struct Case {
        const char* what;
        std::function<void(Document*)> edit;
        const char* text;  // the whole text after the edit
    };
    const Case cases[] = {
        {"a value: the type word and the comment keep their columns",
         [](Document* d) {
             put_cursor(d, "cam:x", 16);
             // 1.25 is three characters longer than 1, and the blanks after it shrink from 8 to 5,
             // so step still starts at column 16.
             doc_set_value(d, 1.25f);
         },
         "# camera\n\ntrack cam:x               # the swing\n0      0.5      smooth   # start\n"
         "16     1.25     step     # hit\n32     -2       linear\n\n# the switch\ntrack global:switch\n0  0  step\n"},
        {"a longer type word takes room from the blanks before the comment",
         [](Document* d) {
             put_cursor(d, "cam:x", 16);
             // The key turns from step to linear, two characters more, so the blanks before "#
             // hit" go from 5 to 3 and the comment stays at column 25.
             doc_cycle_type(d, doc_all_columns(d));
         },
         "# camera\n\ntrack cam:x               # the swing\n0      0.5      smooth   # start\n"
         "16     1        linear   # hit\n32     -2       linear\n\n# the switch\ntrack global:switch\n0  0  step\n"},
        {"a removed key leaves its comment where it stood",
         [](Document* d) {
             put_cursor(d, "cam:x", 16);
             // What remains is 25 blanks and the comment, which keeps its column although the key
             // before it is gone.
             doc_delete(d, doc_all_columns(d));
         },
         "# camera\n\ntrack cam:x               # the swing\n0      0.5      smooth   # start\n"
         "                         # hit\n32     -2       linear\n\n# the switch\ntrack global:switch\n0  0  step\n"},
        {"a removed key without a comment leaves no line",
         [](Document* d) {
             put_cursor(d, "cam:x", 32);
             // Row 32 has nothing but the key on its line, so the whole line goes and the blank
             // line after it stays.
             doc_delete(d, doc_all_columns(d));
         },
         "# camera\n\ntrack cam:x               # the swing\n0      0.5      smooth   # start\n"
         "16     1        step     # hit\n\n# the switch\ntrack global:switch\n0  0  step\n"},
        {"new keys go between their neighbours, before the first and after the last, laid out like the track's lines",
         [](Document* d) {
             // The three new keys also show where the type comes from: row 8 takes smooth from row
             // 0, row 40 linear from row 32, and row 64 step from row 0 of its own track, in that
             // track's narrow columns.
             put_cursor(d, "cam:x", 8);
             doc_set_value(d, 3);
             put_cursor(d, "cam:x", 40);
             doc_set_value(d, 4);
             put_cursor(d, "global:switch", 64);
             doc_set_value(d, 1);
         },
         "# camera\n\ntrack cam:x               # the swing\n0      0.5      smooth   # start\n"
         "8      3        smooth\n"
         "16     1        step     # hit\n32     -2       linear\n40     4        linear\n\n# the switch\n"
         "track global:switch\n0  0  step\n64 1  step\n"},
        {"a track the demo asks for goes at the end, after a blank line",
         [](Document* d) {
             // The name is unknown, so the track is added and its index returned, which then
             // serves as the cursor's column. With no key line to imitate, the new key gets the
             // default layout, value at column 9 and type at 24, and the type step.
             int t = doc_track_for_name(d, "new:one");
             doc_set_cursor(d, DocCell{t, 2}, false);
             doc_set_value(d, 7);
         },
         "# camera\n\ntrack cam:x               # the swing\n0      0.5      smooth   # start\n"
         "16     1        step     # hit\n32     -2       linear\n\n# the switch\ntrack global:switch\n0  0  step\n"
         "\ntrack new:one\n2        7              step\n"},
    };
    for (const Case& c : cases) {
        // A fresh document for each case, so that no edit builds on the one before.
        Document doc = open_text(SMALL);
        c.edit(&doc);
        EXPECT_EQ(doc_text(&doc), c.text) << c.what;
        // What was written reads back as the same keys.
        Document again = open_text(doc_text(&doc));
        // Guards against text that looks right but would load differently, for instance a value
        // written with too few digits.
        EXPECT_TRUE(same_keys(keys_of(again), keys_of(doc))) << c.what;
    }
}

// Track a has a header but no key line to stand beside, so its key goes straight under the header,
// ahead of the comment. Track b ends without a newline; one must be added before row 9 can follow,
// or both keys would run together on one line.
TEST(DocumentText, KeysOfATrackWithoutLinesFollowItsHeaderAndAMissingLastNewlineIsMended) {
    Document doc = open_text("track a\n# nothing yet\ntrack b\n1 2 step");
    doc_set_cursor(&doc, DocCell{0, 4}, false);
    doc_set_value(&doc, 1);
    doc_set_cursor(&doc, DocCell{1, 9}, false);
    doc_set_value(&doc, 5);
    EXPECT_EQ(doc_text(&doc), "track a\n4        1              step\n# nothing yet\ntrack b\n1 2 step\n9 5 step\n");
}

// Saving must not make the document forget which line a key came from: an undo made after the save
// still has to restore the original line, with its blanks and comment.
TEST(DocumentText, ASaveKeepsTheFilesLineEndsAndUndoAcrossItPutsLinesBackWhereTheyStood) {
    std::string dir = make_temp_dir("doc-lines");
    std::string error;
    for (const std::string eol : {"\n", "\r\n"}) {
        // Turns the \n of a text into the line end under test, so one expected text serves both
        // rounds.
        auto ends = [&](std::string text) {
            std::string out;
            for (char c : text) out += c == '\n' ? eol : std::string(1, c);
            return out;
        };
        // A key where its track had none, a key among others, and a new track.
        Document doc = open_text(ends("track a\n# nothing yet\ntrack b\n1 2 step\n"));
        doc_set_cursor(&doc, DocCell{0, 4}, false);
        doc_set_value(&doc, 1);
        doc_set_cursor(&doc, DocCell{1, 9}, false);
        doc_set_value(&doc, 5);
        doc_set_cursor(&doc, DocCell{doc_track_for_name(&doc, "c"), 2}, false);
        doc_set_value(&doc, 7);
        EXPECT_EQ(doc_text(&doc), ends("track a\n4        1              step\n# nothing yet\ntrack b\n1 2 step\n9 5 step\n"
                                       "\ntrack c\n2        7              step\n"));
        // A key with a comment removed and saved leaves the comment; undone, the line is back as it was.
        std::string small = ends(SMALL);
        doc = open_text(small);
        std::string path = dir + "/small.tracks";
        put_cursor(&doc, "cam:x", 16);
        doc_delete(&doc, doc_all_columns(&doc));
        ASSERT_TRUE(doc_save(&doc, path, &error)) << error;
        ASSERT_TRUE(doc_save(&doc, path, &error)) << error;  // twice: the line is still known
        std::string without = read_file(path);
        // Looks for the comment's line in the saved file itself, line end included, not just in
        // the document's text.
        EXPECT_NE(without.find(ends("                         # hit\n")), std::string::npos);
        put_cursor(&doc, "cam:x", 8);
        doc_set_value(&doc, 3);
        // The first undo takes away the key at row 8, the second brings back the one at row 16,
        // which was deleted before the two saves.
        doc_undo(&doc);
        doc_undo(&doc);
        EXPECT_EQ(doc_text(&doc), small);
        // Another key on that row takes the line too, comment and all.
        doc_redo(&doc);
        // The single redo repeated only the deletion, so row 16 is empty and row 8 has no key. The
        // new key therefore takes smooth from row 0, not the step that row 16 had.
        put_cursor(&doc, "cam:x", 16);
        doc_set_value(&doc, 2);
        EXPECT_NE(doc_text(&doc).find(ends("# start\n16     2        smooth   # hit\n32")), std::string::npos)
            << doc_text(&doc);
    }
}

// With keys at 10 (ramp) and 20 (smooth), row 20 keeps its own type, 15 takes ramp from row 10, 25
// takes smooth from row 20, and 5 has no key before it and gets step.
TEST(DocumentEdits, EnterKeepsTheKeysTypeElseTakesTheTypeBeforeElseStep) {
    Document doc = open_text("track a\n10 1 ramp\n20 2 smooth\n");
    struct {
        int32_t row;
        KeyType type;
    } cases[] = {{20, KEY_TYPE_SMOOTH}, {15, KEY_TYPE_RAMP}, {25, KEY_TYPE_SMOOTH}, {5, KEY_TYPE_STEP}};
    // The cases share one document, so the added keys pile up; none of them lands between a later
    // case's row and the key it takes its type from.
    for (auto c : cases) {
        doc_set_cursor(&doc, DocCell{0, c.row}, false);
        ASSERT_TRUE(doc_set_value(&doc, 9));
        // Looked up after the edit: inserting into the track's vector can move its keys and leave
        // an earlier pointer dangling.
        const TrackKey* k = doc_key_at(&doc.tracks[0], c.row);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->type, c.type) << "row " << c.row;
        EXPECT_EQ(k->value, 9.0f);
    }
}

TEST(DocumentEdits, TypeCyclesThroughAllFourAndSelectionsActOnEveryKeyInThem) {
    Document doc = open_text("track a\n0 1 step\n4 1 linear\n8 1 smooth\n12 1 ramp\ntrack b\n2 0 step\n");
    std::vector<int> columns = doc_all_columns(&doc);
    doc_set_cursor(&doc, DocCell{0, 0}, false);
    // Five readings around four turns: the fifth must be step again, which proves the cycle
    // closes. The loop skips the turn after the last reading.
    KeyType seen[5];
    for (int i = 0; i < 5; i++) {
        seen[i] = doc_key_at(&doc.tracks[0], 0)->type;
        if (i < 4) {
            ASSERT_TRUE(doc_cycle_type(&doc, columns));
        }
    }
    EXPECT_EQ(seen[1], KEY_TYPE_LINEAR);
    EXPECT_EQ(seen[2], KEY_TYPE_SMOOTH);
    EXPECT_EQ(seen[3], KEY_TYPE_RAMP);
    EXPECT_EQ(seen[4], KEY_TYPE_STEP);
    // Rows 4 to 8 of both tracks: three keys turn, the others stay.
    doc_set_cursor(&doc, DocCell{0, 4}, false);
    // The true stretches the selection from the cell set just before to this one, both corners
    // included.
    doc_set_cursor(&doc, DocCell{1, 8}, true);
    ASSERT_TRUE(doc_cycle_type(&doc, columns));
    EXPECT_EQ(doc.tracks[0].keys[1].type, KEY_TYPE_SMOOTH);
    EXPECT_EQ(doc.tracks[0].keys[2].type, KEY_TYPE_RAMP);
    EXPECT_EQ(doc.tracks[0].keys[3].type, KEY_TYPE_RAMP);
    // Row 2 of track b is in a selected column but above the selected rows, so it stays step.
    EXPECT_EQ(doc.tracks[1].keys[0].type, KEY_TYPE_STEP);
    ASSERT_TRUE(doc_delete(&doc, columns));
    // Rows 4 and 8 are gone; rows 0 and 12 remain.
    EXPECT_EQ(doc.tracks[0].keys.size(), 2u);
    // An empty cell: nothing to change, nothing in the history.
    doc_set_cursor(&doc, DocCell{1, 100}, false);
    // Taken before the two refused commands, since an empty step in the history would cost the
    // user an undo that does nothing.
    size_t steps = doc.history.size();
    EXPECT_FALSE(doc_delete(&doc, columns));
    EXPECT_FALSE(doc_cycle_type(&doc, columns));
    EXPECT_EQ(doc.history.size(), steps);
}

// Copy, paste and cut on one document, in sequence: the later blocks work on the keys that the
// earlier pastes left.
TEST(DocumentEdits, ClipboardMovesBlocksAcrossTracksAndReplacesWhatIsUnderThem) {
    Document doc = open_text(
        "track a\n0 1 step\n2 2 linear\n9 9 step\n"
        "track b\n1 3 smooth\n"
        "track c\n0 7 step\n1 7 step\n5 7 step\n"
        "track d\n");
    // Track indexes in the order the columns are shown. The commands get this list from the
    // caller, so a block counts its columns along it and not along the document's tracks.
    std::vector<int> columns = doc_all_columns(&doc);
    // Rows 0-2 of a and b.
    doc_set_cursor(&doc, DocCell{0, 0}, false);
    doc_set_cursor(&doc, DocCell{1, 2}, true);
    doc_copy(&doc, columns);
    EXPECT_EQ(doc.clipboard.columns, 2);
    EXPECT_EQ(doc.clipboard.rows, 3);
    // Rows 0 and 2 of a and row 1 of b; the key at row 9 of a lies below the block.
    ASSERT_EQ(doc.clipboard.keys.size(), 3u);
    // At c, row 0: c's keys at rows 0-2 go, a's and b's land in c and d; row 5 stays.
    doc_set_cursor(&doc, DocCell{2, 0}, false);
    ASSERT_TRUE(doc_paste(&doc, columns));
    const std::vector<TrackKey>& c = doc.tracks[2].keys;
    // Rows 0, 2 and 5: row 1 had a key in c but is empty in the block, and a paste copies the
    // empty cells too, so that key is gone.
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].row, 0);
    EXPECT_EQ(c[0].value, 1.0f);
    EXPECT_EQ(c[1].row, 2);
    EXPECT_EQ(c[1].type, KEY_TYPE_LINEAR);
    EXPECT_EQ(c[2].row, 5);
    ASSERT_EQ(doc.tracks[3].keys.size(), 1u);
    EXPECT_EQ(doc.tracks[3].keys[0].row, 1);
    EXPECT_EQ(doc.tracks[3].keys[0].type, KEY_TYPE_SMOOTH);
    // Pasted at the last column, the block's second column has nowhere to go.
    doc_set_cursor(&doc, DocCell{3, 20}, false);
    ASSERT_TRUE(doc_paste(&doc, columns));
    // Row 1 from the first paste, and now 20 and 22 from a's column. The column that came from b
    // is dropped rather than wrapped round or put in a new track.
    EXPECT_EQ(doc.tracks[3].keys.size(), 3u);
    // Cut empties the block; the paste puts it back at a later row.
    doc_set_cursor(&doc, DocCell{0, 0}, false);
    doc_set_cursor(&doc, DocCell{0, 9}, true);
    ASSERT_TRUE(doc_cut(&doc, columns));
    EXPECT_TRUE(doc.tracks[0].keys.empty());
    doc_set_cursor(&doc, DocCell{0, 100}, false);
    ASSERT_TRUE(doc_paste(&doc, columns));
    ASSERT_EQ(doc.tracks[0].keys.size(), 3u);
    // Keys keep their distance from the block's top: 0, 2 and 9 pasted at row 100 land at 100, 102
    // and 109.
    EXPECT_EQ(doc.tracks[0].keys[2].row, 109);
    // Only on the visible columns: with b folded away, a block from a lands in c.
    doc_set_cursor(&doc, DocCell{0, 100}, false);
    // Index 1 is left out, as when b is folded. The paste below must get the same list, since it
    // is what decides which track comes next.
    doc_copy(&doc, {0, 2, 3});
    doc_set_cursor(&doc, DocCell{2, 300}, false);
    ASSERT_TRUE(doc_paste(&doc, {0, 2, 3}));
    EXPECT_NE(doc_key_at(&doc.tracks[2], 300), nullptr);
    EXPECT_EQ(doc_key_at(&doc.tracks[1], 300), nullptr);
}

// Works at the ends of the row range, where adding a row offset or counting rows in 32 bits would
// overflow.
TEST(DocumentEdits, ABlockOfEveryRowIsCutAndPastedBackWhole) {
    const int32_t LAST = INT32_MAX;
    const char* const TEXT = "track a\n0 1 step\n5 2 linear\n2147483646 3 step\ntrack b\n2147483647 4 ramp\n";
    Document doc = open_text(TEXT);
    std::vector<int> columns = doc_all_columns(&doc);
    auto all = keys_of(doc);
    doc_set_cursor(&doc, DocCell{0, 0}, false);
    doc_set_cursor(&doc, DocCell{1, LAST}, true);
    ASSERT_TRUE(doc_cut(&doc, columns));
    // Rows 0 to 2147483647 make 2147483648 rows, one more than an int32_t holds, hence the 64-bit
    // count.
    EXPECT_EQ(doc.clipboard.rows, (int64_t)LAST + 1);
    EXPECT_TRUE(doc.tracks[0].keys.empty() && doc.tracks[1].keys.empty());
    doc_set_cursor(&doc, DocCell{0, 0}, false);
    ASSERT_TRUE(doc_paste(&doc, columns));
    EXPECT_TRUE(same_keys(keys_of(doc), all));
    // Lower down, the rows past the last are cut off, as columns past the last are.
    doc_set_cursor(&doc, DocCell{0, 10}, false);
    ASSERT_TRUE(doc_paste(&doc, columns));
    // Rows 0 and 5 lie above the block and stay; offsets 0 and 5 land at 10 and 15. Offset
    // 2147483646 would land past the last row and is dropped, and the old key at row 2147483646
    // was under the block, so it is cleared.
    ASSERT_EQ(doc.tracks[0].keys.size(), 4u);
    EXPECT_EQ(doc.tracks[0].keys[2].row, 10);
    EXPECT_EQ(doc.tracks[0].keys[3].row, 15);
    // The old key on the last row is under the block and removed, while its copy would fall 10
    // rows past the end.
    EXPECT_TRUE(doc.tracks[1].keys.empty());
    // The last row alone.
    doc_undo(&doc);
    // The undo has put back b's key on the last row, which is what gets copied here.
    doc_set_cursor(&doc, DocCell{1, LAST}, false);
    doc_copy(&doc, columns);
    EXPECT_EQ(doc.clipboard.rows, 1);
    ASSERT_EQ(doc.clipboard.keys.size(), 1u);
    doc_set_cursor(&doc, DocCell{0, LAST}, false);
    ASSERT_TRUE(doc_paste(&doc, columns));
    EXPECT_EQ(doc.tracks[0].keys.back().row, LAST);
    EXPECT_EQ(doc.tracks[0].keys.back().type, KEY_TYPE_RAMP);
}

// The search leaves out the cursor's own row: from the key at 10 it finds 40 and 3. With no key in
// that direction it returns the cursor's row, as at 50 going down and at 0 going up.
TEST(DocumentEdits, KeyJumpsFindTheNeighbouringKeys) {
    Document doc = open_text("track a\n3 1 step\n10 1 step\n40 1 step\n");
    doc_set_cursor(&doc, DocCell{0, 10}, false);
    EXPECT_EQ(doc_key_row_beside(&doc, 1), 40);
    EXPECT_EQ(doc_key_row_beside(&doc, -1), 3);
    doc_set_cursor(&doc, DocCell{0, 20}, false);
    EXPECT_EQ(doc_key_row_beside(&doc, 1), 40);
    EXPECT_EQ(doc_key_row_beside(&doc, -1), 10);
    doc_set_cursor(&doc, DocCell{0, 50}, false);
    EXPECT_EQ(doc_key_row_beside(&doc, 1), 50);
    doc_set_cursor(&doc, DocCell{0, 0}, false);
    EXPECT_EQ(doc_key_row_beside(&doc, -1), 0);
}

// Random commands on a few tracks; after each, the demo's copy (built only from
// the outbox) equals the document. Undoing everything gives the start back, and
// redoing everything the end.
TEST(DocumentHistory, RandomEditsUndoToTheStartAndRedoToTheEnd) {
    // Fixed seeds: mt19937 gives the same numbers everywhere, so the seed and step in a failure
    // message are enough to repeat it.
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::mt19937 random(seed);
        Document doc = open_text("track a\n0 1 step\n8 2 linear\ntrack b\n4 3 smooth\ntrack c\ntrack d\n1 1 ramp\n");
        std::vector<int> columns = doc_all_columns(&doc);
        std::vector<std::vector<TrackKey>> demo = keys_of(doc);
        // Plays the demo's part: applies the changes in the outbox, in order, to a copy that is
        // never refreshed from the document. A change missing from the outbox, or sent wrongly,
        // thus shows up as a difference.
        auto sync_demo = [&]() {
            for (const KeyChange& c : doc.outbox) {
                std::vector<TrackKey>& keys = demo[(size_t)c.track];
                // The binary search needs the keys sorted by row; inserting at the place it finds
                // keeps them so. The row is read from c.after for removals as well.
                auto at = std::lower_bound(keys.begin(), keys.end(), c.after.row,
                                           [](const TrackKey& k, int32_t r) { return k.row < r; });
                bool there = at != keys.end() && at->row == c.after.row;
                // has tells a key set from a key removed. A set key overwrites the one on its row
                // or is inserted, and a removal on a row without a key does nothing.
                if (c.has && there) {
                    *at = c.after;
                } else if (c.has) {
                    keys.insert(at, c.after);
                } else if (there) {
                    keys.erase(at);
                }
            }
            // Emptied once applied, so the next call sees only what later commands add.
            doc.outbox.clear();
        };
        // states[0] is the start, and one entry follows for each command that reported a change,
        // so states[i] is the document after i steps of history.
        std::vector<std::vector<std::vector<TrackKey>>> states = {keys_of(doc)};
        for (int step = 0; step < 60; step++) {
            // Values in braces are evaluated left to right, so the track is drawn before the row
            // on any compiler and a seed keeps its meaning. 4 tracks and 24 rows are few enough
            // for commands to hit existing keys often.
            DocCell cell = {(int)(random() % 4), (int32_t)(random() % 24)};
            doc_set_cursor(&doc, cell, false);
            // About one step in three selects a block; its second corner may lie above or to the
            // left of the first.
            if (random() % 3 == 0) doc_set_cursor(&doc, DocCell{(int)(random() % 4), (int32_t)(random() % 24)}, true);
            bool changed = false;
            switch (random() % 6) {
            // Quarters from 0 to 24.75, which a float holds exactly.
            case 0: changed = doc_set_value(&doc, (float)(random() % 100) / 4); break;
            case 1: changed = doc_delete(&doc, columns); break;
            case 2: changed = doc_cycle_type(&doc, columns); break;
            // Copying changes only the clipboard, so changed stays false and no state is recorded.
            case 3: doc_copy(&doc, columns); break;
            case 4: changed = doc_paste(&doc, columns); break;
            case 5: changed = doc_cut(&doc, columns); break;
            }
            if (changed) states.push_back(keys_of(doc));
            sync_demo();
            ASSERT_TRUE(same_keys(demo, keys_of(doc))) << "seed " << seed << " step " << step;
        }
        // Ties the return values to the history: a command that reports a change without adding a
        // step, or adds one without reporting it, breaks this count.
        ASSERT_EQ(doc.done + 1, states.size());
        // Goes from the last state down to 1, as undoing step i must give state i - 1. The demo's
        // copy is checked too, since an undo has to send its changes like an edit does.
        for (size_t i = states.size() - 1; i > 0; i--) {
            ASSERT_TRUE(doc_undo(&doc));
            sync_demo();
            ASSERT_TRUE(same_keys(keys_of(doc), states[i - 1])) << "seed " << seed << " undo to " << i - 1;
            ASSERT_TRUE(same_keys(demo, states[i - 1]));
        }
        EXPECT_FALSE(doc_undo(&doc));
        // The document was never saved here; the text it was opened from counts as the saved
        // state.
        EXPECT_FALSE(doc_dirty(&doc));
        for (size_t i = 1; i < states.size(); i++) {
            ASSERT_TRUE(doc_redo(&doc));
            sync_demo();
            ASSERT_TRUE(same_keys(keys_of(doc), states[i])) << "seed " << seed << " redo to " << i;
        }
        EXPECT_FALSE(doc_redo(&doc));
        EXPECT_TRUE(same_keys(demo, states.back()));
    }
}

// The mark is not a flag set by edits: it compares where the history stands with where it stood at
// the last save, so undo and redo can clear it or set it again.
TEST(DocumentHistory, UnsavedMarkFollowsTheHistoryAndSavesAndNewTracks) {
    std::string path = make_temp_dir("doc-dirty") + "/show.tracks";
    Document doc = open_text("track a\n0 1 step\n");
    std::string error;
    ASSERT_TRUE(doc_save(&doc, path, &error)) << error;
    EXPECT_FALSE(doc_dirty(&doc));
    doc_set_cursor(&doc, DocCell{0, 4}, false);
    doc_set_value(&doc, 2);
    EXPECT_TRUE(doc_dirty(&doc));
    doc_undo(&doc);
    EXPECT_FALSE(doc_dirty(&doc)) << "undone back to what was saved";
    doc_redo(&doc);
    ASSERT_TRUE(doc_save(&doc, path, &error));
    EXPECT_FALSE(doc_dirty(&doc));
    doc_undo(&doc);
    // Undoing past the saved step sets the mark as well, since the file now holds a key the
    // document does not.
    EXPECT_TRUE(doc_dirty(&doc));
    // Undo, then a new edit: a new step, not the saved one, although as many are done.
    doc_set_value(&doc, 3);
    EXPECT_TRUE(doc_dirty(&doc));
    ASSERT_TRUE(doc_save(&doc, path, &error));
    // A new track without keys already adds a header to the text, so it has to count as unsaved.
    doc_track_for_name(&doc, "asked:for");
    EXPECT_TRUE(doc_dirty(&doc));
    EXPECT_EQ(doc_track_for_name(&doc, "asked:for"), 1) << "a second request adds nothing";
    EXPECT_EQ(doc.tracks.size(), 2u);
}

// Loading must be all or nothing: after a refusal the document still has its old text and path, so
// a later save cannot write half-read keys or go to the wrong file.
TEST(DocumentFiles, BadFilesAreRefusedWithFileAndLineAndChangeNothing) {
    std::string dir = make_temp_dir("doc-bad");
    const char* const good = "track a\n0 1 step\n";
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"track a\n0 1 stp\n", "bad.tracks:2: key type 'stp' is not step, linear, smooth or ramp"},
        {"0 1 step\n", "bad.tracks:1: a key before the first 'track NAME' line"},
        {"track a\n1 1 step\n\n1 2 step\n", "bad.tracks:4: row 1 of track a already has a key at line 2"},
        {"track a\n5 1 step\n1 1 step\n5 2 step\n", "bad.tracks:4: row 5 of track a already has a key at line 2"},
        {"track a\n1 x step\n", "bad.tracks:2: value 'x' is not a number a float can hold"},
    };
    for (const auto& c : cases) {
        Document doc = open_text(good);
        // Set by hand, since a document opened from text has no file of its own; the check after
        // the refusal needs a path to compare.
        doc.path = dir + "/good.tracks";
        std::string bad = dir + "/bad.tracks";
        ASSERT_TRUE(write_file(bad, c.text));
        std::string error;
        EXPECT_FALSE(doc_open_file(&doc, bad, &error));
        EXPECT_EQ(error, dir + "/" + c.message);
        EXPECT_EQ(doc.path, dir + "/good.tracks");
        EXPECT_EQ(doc_text(&doc), good);
        EXPECT_EQ(read_file(bad), c.text) << "the file on disk is left alone";
    }
    Document doc = open_text(good);
    std::string error;
    EXPECT_FALSE(doc_open_file(&doc, dir + "/missing.tracks", &error));
    EXPECT_NE(error.find("missing.tracks: cannot read"), std::string::npos) << error;
    // The folder does not exist and saving does not create it.
    EXPECT_FALSE(doc_save(&doc, dir + "/no/such/folder.tracks", &error));
    EXPECT_NE(error.find("folder.tracks: cannot write"), std::string::npos) << error;
}

TEST(DocumentFiles, ExportWritesTheTrackFilesTheDemoWrites) {
    Document doc = open_text("track global:switch\n0 0 step\n64 1 step\ntrack blobs:rot.x\n3 0.5 smooth\ntrack empty\n");
    std::string dir = make_temp_dir("doc-export");
    std::string error;
    ASSERT_TRUE(doc_export_files(&doc, dir, &error)) << error;
    // The length is given because the bytes contain zeros, at which a string built from the bare
    // literal would end. 22 is 4 bytes of count and 9 for each of two keys; the single key below
    // makes 13.
    std::string expect_switch("\x02\0\0\0" "\0\0\0\0" "\0\0\0\0" "\0" "\x40\0\0\0" "\0\0\x80\x3f" "\0", 22);
    EXPECT_EQ(read_file(dir + "/sync_global-3Aswitch.track"), expect_switch);
    // In the file name the colon becomes -3A, while the dot stays.
    EXPECT_EQ(read_file(dir + "/sync_blobs-3Arot.x.track"), std::string("\x01\0\0\0" "\x03\0\0\0" "\0\0\0\x3f" "\x02", 13));
    // A track without keys still gets its file, holding just the 4-byte count of zero.
    EXPECT_EQ(read_file(dir + "/sync_empty.track"), std::string(4, '\0'));
    // The export expects its folder to exist and fails otherwise.
    EXPECT_FALSE(doc_export_files(&doc, dir + "/missing", &error));
}
