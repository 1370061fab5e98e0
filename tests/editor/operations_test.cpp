// The tracker's operations on a block and the show's markers, through the
// document: a table of operations on one small fixture, each checked for its
// keys, for being one undo step that undo and redo take back and forth, and
// for handing the demo exactly the batch that turns the old keys into the new;
// the edges of the row range; nudges joined into one step; markers in the text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/document/document.h"
#include "editor/document/operations.h"
#include "sync/track_text.h"
#include "tests/editor/document_support.h"

namespace {

const char* const FIXTURE =
    "track a\n"
    "0   1   step\n"
    "4   2   linear\n"
    "8   3   smooth\n"
    "12  4   ramp\n"
    "track b\n"
    "0   10  step\n"
    "6   20  linear\n";

// A track's keys as "ROW=VALUE TYPE-LETTER ..." (s, l, m for smooth, r).
std::string keys_text(const Document& doc, int track) {
    std::string out;
    char item[64];
    for (const TrackKey& k : doc.tracks[(size_t)track].keys) {
        snprintf(item, sizeof item, "%s%d=%g%c", out.empty() ? "" : " ", k.row, (double)k.value, "slmr"[k.type]);
        out += item;
    }
    return out;
}

// A selection from (track, row) to (track, row); the cursor at the second.
void select(Document* doc, int t0, int32_t r0, int t1, int32_t r1) {
    doc_set_cursor(doc, DocCell{t0, r0}, false);
    if (t0 != t1 || r0 != r1) doc_set_cursor(doc, DocCell{t1, r1}, true);
}

// The keys the demo holds after taking every change of the outbox, from the keys it had.
std::vector<std::vector<TrackKey>> demo_after(std::vector<std::vector<TrackKey>> demo, const std::vector<KeyChange>& sent) {
    for (const KeyChange& c : sent) {
        std::vector<TrackKey>& keys = demo[(size_t)c.track];
        auto at = std::lower_bound(keys.begin(), keys.end(), c.after.row,
                                   [](const TrackKey& k, int32_t r) { return k.row < r; });
        bool there = at != keys.end() && at->row == c.after.row;
        if (c.has && there)
            *at = c.after;
        else if (c.has)
            keys.insert(at, c.after);
        else if (there)
            keys.erase(at);
    }
    return demo;
}

const std::vector<int> BOTH = {0, 1};

}  // namespace

TEST(DocumentOperations, EachIsOneStepAndOneBatchForTheDemo) {
    const std::string A = "0=1s 4=2l 8=3m 12=4r", B = "0=10s 6=20l";
    struct Case {
        const char* what;
        std::function<bool(Document*)> run;
        std::string a, b;  // the keys after; empty: unchanged
    } cases[] = {
        {"nudge the key under the cursor", [](Document* d) { select(d, 0, 4, 0, 4); return doc_nudge(d, BOTH, 0.1); },
         "0=1s 4=2.1l 8=3m 12=4r", ""},
        {"nudge a block by -1", [](Document* d) { select(d, 0, 0, 1, 6); return doc_nudge(d, BOTH, -1); },
         "0=0s 4=1l 8=3m 12=4r", "0=9s 6=19l"},
        {"one type for the block", [](Document* d) { select(d, 0, 2, 1, 12); return doc_set_type(d, BOTH, KEY_TYPE_SMOOTH); },
         "0=1s 4=2m 8=3m 12=4m", "0=10s 6=20m"},
        {"scale by 2 plus 1", [](Document* d) { std::string w; select(d, 0, 0, 0, 4); return doc_scale_values(d, BOTH, 2, 1, &w); },
         "0=3s 4=5l 8=3m 12=4r", ""},
        {"move down 6, replacing the key landed on", [](Document* d) { select(d, 0, 4, 0, 6); return doc_move_block(d, BOTH, 6); },
         "0=1s 8=3m 10=2l", ""},
        {"move up past row 0 stops at row 0", [](Document* d) { select(d, 0, 8, 0, 12); return doc_move_block(d, BOTH, -100); },
         "0=3m 4=4r", ""},
        {"reverse: rows mirrored, each segment keeps its type", [](Document* d) { select(d, 0, 0, 0, 12); return doc_reverse_block(d, BOTH); },
         "0=4m 4=3l 8=2s 12=1r", ""},
        {"stretch by 2 replaces what the block grows over", [](Document* d) { std::string w; select(d, 0, 0, 0, 5); return doc_stretch_block(d, BOTH, 2, &w); },
         "0=1s 8=2l 12=4r", ""},
        {"squeeze by a quarter", [](Document* d) { std::string w; select(d, 0, 0, 0, 9); return doc_stretch_block(d, BOTH, 0.25, &w); },
         "0=1s 1=2l 2=3m 12=4r", ""},
        {"squeeze by a tenth: all on row 0, the earliest stays", [](Document* d) { std::string w; select(d, 0, 0, 0, 9); return doc_stretch_block(d, BOTH, 0.1, &w); },
         "0=1s 12=4r", ""},
        {"repeat rows 0..5 of both down to row 15", [](Document* d) { std::string w; select(d, 0, 0, 1, 5); return doc_repeat_block(d, BOTH, doc_block(d, BOTH), 15, &w); },
         "0=1s 4=2l 6=1s 10=2l 12=1s", "0=10s 6=10s 12=10s"},
        {"insert 2 rows at row 4 of one track", [](Document* d) { std::string w; return doc_insert_rows(d, {0}, 4, 2, false, &w); },
         "0=1s 6=2l 10=3m 14=4r", ""},
        {"delete 3 rows at row 4 of both tracks", [](Document* d) { return doc_delete_rows(d, BOTH, 4, 3, true); },
         "0=1s 5=3m 9=4r", "0=10s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = open_text(FIXTURE);
        auto before = keys_of(doc);
        ASSERT_TRUE(c.run(&doc));
        EXPECT_EQ(keys_text(doc, 0), c.a.empty() ? A : c.a);
        EXPECT_EQ(keys_text(doc, 1), c.b.empty() ? B : c.b);
        EXPECT_EQ(doc.done, 1u) << "one step";
        EXPECT_TRUE(same_keys(demo_after(before, doc.outbox), keys_of(doc))) << "the batch sent to the demo";
        auto after = keys_of(doc);
        doc.outbox.clear();
        ASSERT_TRUE(doc_undo(&doc));
        EXPECT_TRUE(same_keys(keys_of(doc), before));
        EXPECT_TRUE(same_keys(demo_after(after, doc.outbox), before)) << "the undo's batch";
        ASSERT_TRUE(doc_redo(&doc));
        EXPECT_TRUE(same_keys(keys_of(doc), after));
    }
}

TEST(DocumentOperations, RowsNeverWrapAndHugeResultsAreRefused) {
    const int32_t LAST = INT32_MAX;
    Document doc = open_text("track a\n0 1 step\n2147483640 2 step\n2147483647 3 linear\n");
    std::string why;
    // A block at the last row cannot move down, stretch past it or have rows inserted before it.
    select(&doc, 0, LAST - 7, 0, LAST);
    EXPECT_FALSE(doc_move_block(&doc, {0}, 1));
    EXPECT_FALSE(doc_stretch_block(&doc, {0}, 2, &why));
    EXPECT_NE(why, "");
    why.clear();
    EXPECT_FALSE(doc_insert_rows(&doc, {0}, 5, 1, false, &why));
    EXPECT_NE(why, "");
    EXPECT_EQ(doc.done, 0u);
    EXPECT_EQ(keys_text(doc, 0), "0=1s 2147483640=2s 2147483647=3l");
    // Moved up by the most there is: the block reaches row 0 and its keys keep their spacing.
    ASSERT_TRUE(doc_move_block(&doc, {0}, INT32_MIN));
    EXPECT_EQ(keys_text(doc, 0), "0=2s 7=3l");
    EXPECT_EQ(doc.cursor.row, 7);
    // A one-row block repeated to the last row would be two billion keys.
    doc = open_text("track a\n0 1 step\n");
    select(&doc, 0, 0, 0, 0);
    why.clear();
    EXPECT_FALSE(doc_repeat_block(&doc, {0}, doc_block(&doc, {0}), LAST, &why));
    EXPECT_NE(why.find("more than"), std::string::npos) << why;
    // Values: scaled past what a float holds is refused whole.
    why.clear();
    doc = open_text("track a\n0 1 step\n1 3e38 step\n");
    select(&doc, 0, 0, 0, 1);
    EXPECT_FALSE(doc_scale_values(&doc, {0}, 10, 0, &why));
    EXPECT_EQ(keys_text(doc, 0), "0=1s 1=3e+38s");
}

TEST(DocumentOperations, ARunOfNudgesIsOneStepAndLandsOnRoundValues) {
    Document doc = open_text("track a\n0 0.5 step\n4 1 step\n");
    select(&doc, 0, 0, 0, 4);
    for (int i = 0; i < 10; i++) ASSERT_TRUE(doc_nudge(&doc, {0}, 0.1));
    EXPECT_EQ(doc.tracks[0].keys[0].value, 1.5f);
    EXPECT_EQ(doc.tracks[0].keys[1].value, 2.0f);
    EXPECT_EQ(doc.done, 1u);
    // Saved in the middle of a run: the next nudge is unsaved again.
    doc.saved_serial = doc.history[0].serial;
    EXPECT_FALSE(doc_dirty(&doc));
    ASSERT_TRUE(doc_nudge(&doc, {0}, -0.01));
    EXPECT_TRUE(doc_dirty(&doc));
    EXPECT_EQ(doc.done, 1u);
    // Other keys, or the run ended, make a step of their own; one undo takes back a whole run.
    select(&doc, 0, 4, 0, 4);
    ASSERT_TRUE(doc_nudge(&doc, {0}, 1));
    EXPECT_EQ(doc.done, 2u);
    doc_end_join(&doc);
    ASSERT_TRUE(doc_nudge(&doc, {0}, 1));
    EXPECT_EQ(doc.done, 3u);
    doc_undo(&doc);
    doc_undo(&doc);
    doc_undo(&doc);
    EXPECT_EQ(keys_text(doc, 0), "0=0.5s 4=1s");
    // No key in the block: nothing to nudge.
    select(&doc, 0, 1, 0, 3);
    EXPECT_FALSE(doc_nudge(&doc, {0}, 0.1));
}

TEST(DocumentMarkers, SetRenameRemoveJumpAndUndo) {
    Document doc = open_text(FIXTURE);
    ASSERT_TRUE(doc_set_marker(&doc, 32, "drop"));
    ASSERT_TRUE(doc_set_marker(&doc, 8, "intro"));
    EXPECT_FALSE(doc_set_marker(&doc, 8, "intro")) << "no change";
    EXPECT_FALSE(doc_set_marker(&doc, 9, "")) << "no name";
    ASSERT_TRUE(doc_set_marker(&doc, 8, "verse"));
    ASSERT_EQ(doc.markers.size(), 2u);
    EXPECT_EQ(doc_marker_at(&doc, 8)->name, "verse");
    EXPECT_EQ(doc_marker_beside(&doc, 8, 1), 32);
    EXPECT_EQ(doc_marker_beside(&doc, 20, -1), 8);
    EXPECT_EQ(doc_marker_beside(&doc, 8, -1), -1);
    EXPECT_EQ(doc_marker_beside(&doc, 32, 1), -1);
    EXPECT_TRUE(doc_dirty(&doc));
    ASSERT_TRUE(doc_remove_marker(&doc, 32));
    EXPECT_FALSE(doc_remove_marker(&doc, 33));
    EXPECT_EQ(doc.done, 4u);
    doc_undo(&doc);
    EXPECT_NE(doc_marker_at(&doc, 32), nullptr);
    doc_undo(&doc);
    EXPECT_EQ(doc_marker_at(&doc, 8)->name, "intro");
    doc_undo(&doc);
    doc_undo(&doc);
    EXPECT_TRUE(doc.markers.empty());
    EXPECT_FALSE(doc_dirty(&doc));
    // Inserting rows in every track moves the markers after them; deleting rows takes the markers in them.
    doc_set_marker(&doc, 4, "a");
    doc_set_marker(&doc, 10, "b");
    std::string why;
    ASSERT_TRUE(doc_insert_rows(&doc, BOTH, 5, 3, true, &why));
    EXPECT_EQ(doc_marker_beside(&doc, 4, 1), 13);
    ASSERT_TRUE(doc_delete_rows(&doc, BOTH, 3, 2, true));
    ASSERT_EQ(doc.markers.size(), 1u);
    EXPECT_EQ(doc.markers[0].row, 11);
}

TEST(DocumentMarkers, LiveInTheTextAsLinesKeptInPlace) {
    const std::string text =
        "# show\n"
        "marker 0 intro     # the start\n"
        "marker 64 drop\n"
        "\n"
        "track a\n"
        "0 1 step\n"
        "marker 128 outro\n"
        "4 2 step\n";
    Document doc = open_text(text);
    ASSERT_EQ(doc.markers.size(), 3u);
    EXPECT_EQ(doc.markers[2].name, "outro");
    EXPECT_EQ(keys_text(doc, 0), "0=1s 4=2s") << "a marker line inside a track is no key";
    EXPECT_EQ(doc_text(&doc), text);
    doc_set_marker(&doc, 0, "start");       // renamed: its comment keeps its column
    doc_remove_marker(&doc, 64);            // removed: the line goes
    doc_set_marker(&doc, 100, "bridge\x20two");  // new: where the marker before it stood, its name escaped
    doc_set_value(&doc, 9);                 // and a key beside them
    EXPECT_EQ(doc_text(&doc),
              "# show\n"
              "marker 0 start     # the start\n"
              "marker 100 bridge\\x20two\n"
              "\n"
              "track a\n"
              "0 9 step\n"
              "marker 128 outro\n"
              "4 2 step\n");
    // Read back, the text gives the same markers; a text with none gets them at its end.
    Document back = open_text(doc_text(&doc));
    ASSERT_EQ(back.markers.size(), 3u);
    EXPECT_EQ(back.markers[1].name, "bridge two");
    Document plain = open_text("track a\r\n0 1 step\r\n");
    doc_set_marker(&plain, 16, "hit");
    EXPECT_EQ(doc_text(&plain), "track a\r\n0 1 step\r\n\r\nmarker 16 hit\r\n");
    // Saved, then removed: the text is as it was before, blank line included.
    Document saved = open_text(doc_text(&plain));
    doc_remove_marker(&saved, 16);
    EXPECT_EQ(doc_text(&saved), "track a\r\n0 1 step\r\n");
}

TEST(DocumentMarkers, ARestoredTextBringsItsMarkersAsOneStep) {
    Document doc = open_text("marker 4 old\ntrack a\n0 1 step\n");
    std::string error;
    ASSERT_TRUE(doc_take_text(&doc, "marker 8 new\ntrack a\n0 2 step\n", "copy", &error)) << error;
    ASSERT_EQ(doc.markers.size(), 1u);
    EXPECT_EQ(doc.markers[0].name, "new");
    EXPECT_EQ(keys_text(doc, 0), "0=2s");
    EXPECT_EQ(doc.done, 1u);
    doc_undo(&doc);
    ASSERT_EQ(doc.markers.size(), 1u);
    EXPECT_EQ(doc.markers[0].name, "old");
    EXPECT_EQ(keys_text(doc, 0), "0=1s");
}

TEST(TrackTextMarkers, ReadersOfKeysSkipThemAndBadOnesAreRefusedAtTheirLine) {
    std::vector<TextTrack> tracks;
    std::vector<TextMarker> markers;
    std::string error;
    ASSERT_TRUE(track_text_parse("marker 5 b\ntrack a\n0 1 step\nmarker 2 a\n", "t", &tracks, &error, &markers)) << error;
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].keys.size(), 1u);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].row, 2);
    ASSERT_TRUE(track_text_parse("marker 5 b\n", "t", &tracks, &error)) << "without a list, markers are skipped";
    struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"marker 5\n", "t:1: expected 'marker ROW NAME' with a 32-bit row and one name"},
        {"marker x a\n", "t:1: expected 'marker ROW NAME' with a 32-bit row and one name"},
        {"marker 4294967296 a\n", "t:1: expected 'marker ROW NAME' with a 32-bit row and one name"},
        {"marker 1 a b\n", "t:1: expected 'marker ROW NAME' with a 32-bit row and one name"},
        {"marker 1 a\n\nmarker 1 b\n", "t:3: row 1 already has a marker at line 1"},
    };
    for (auto& c : bad) {
        EXPECT_FALSE(track_text_parse(c.text, "t", &tracks, &error, &markers)) << c.text;
        EXPECT_EQ(error, c.message);
    }
}
