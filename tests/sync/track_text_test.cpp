// The text form of tracks: the line reader (what a line is, where its words
// stand), and the parse built on it: its refusals name their line, and a row
// given twice is found however the rows are ordered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/track_text.h"

// Feeds literal strings to the track text parser and to the line reader beneath it, and compares
// the outcome word for word. The reader handles one line and words its errors without a place; the
// parse puts the label and the line number in front, collects keys under their track and looks for
// repeats across lines. Refusals are therefore checked at both levels, and a change of wording
// must be made in both tables.
TEST(TrackText, RefusalsNameTheLabelAndLine) {
    struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"track a\n0 1 step\n5 2 lin\n", "show.txt:3: key type 'lin' is not step, linear, smooth or ramp"},
        {"0 1 step\n", "show.txt:1: a key before the first 'track NAME' line"},
        {"track a\n1 2\n", "show.txt:2: expected 'track NAME' or 'ROW VALUE TYPE'"},
        {"track a\nx 2 step\n", "show.txt:2: row 'x' is not a whole number in the 32-bit range"},
        {"track a\n4294967296 2 step\n", "show.txt:2: row '4294967296' is not a whole number in the 32-bit range"},
        {"track a\n1 2.5.1 step\n", "show.txt:2: value '2.5.1' is not a number a float can hold"},
        {"track a\n1 1e999 step\n", "show.txt:2: value '1e999' is not a number a float can hold"},
        {"track a\n1 1 step\n\n1 2 linear\n", "show.txt:4: row 1 of track a already has a key at line 2"},
        {"track a\ntrack b\ntrack a\n", "show.txt:3: track a is already given at line 1"},
        {"track a b\n", "show.txt:1: expected 'track NAME' with one name"},
        {"track a\\x2\n", "show.txt:1: expected 'track NAME' with one name"},
    };
    for (auto& c : cases) {
        std::vector<TextTrack> tracks;
        std::string error;
        EXPECT_FALSE(track_text_parse(c.text, "show.txt", &tracks, &error)) << c.text;
        EXPECT_EQ(error, c.message) << c.text;
    }
    // A name too long for a track file is refused at its line.
    std::vector<TextTrack> tracks;
    std::string error;
    EXPECT_FALSE(track_text_parse("track " + std::string(300, 'n') + "\n", "show.txt", &tracks, &error));
    // rfind with position 0 can match only at the very start, so this is a prefix test that leaves
    // the rest of the wording open.
    EXPECT_EQ(error.rfind("show.txt:1: track name", 0), 0u) << error;
}

TEST(TrackTextLine, TellsBlanksHeadersAndKeysAndWhereTheWordsAre) {
    TrackTextLine line;
    std::string error;
    for (const char* blank : {"", "   ", "# only a comment", "\t  # indented comment\r"}) {
        // A line without content is a success with its own kind, not an error, so a caller has to
        // look at kind before it uses the name or the key.
        ASSERT_TRUE(track_text_read_line(blank, &line, &error)) << blank;
        EXPECT_EQ(line.kind, TRACK_TEXT_BLANK) << blank;
    }
    // The reader sees a backslash, x20 here, since C++ halves the doubled backslash. The escape
    // becomes a space after the words are split, so the name may hold one and still be a single
    // word.
    ASSERT_TRUE(track_text_read_line("track blobs:rot\\x20x   # comment", &line, &error));
    EXPECT_EQ(line.kind, TRACK_TEXT_TRACK);
    EXPECT_EQ(line.name, "blobs:rot x");

    std::string key = "  16     -1.5     smooth   # hit";
    ASSERT_TRUE(track_text_read_line(key, &line, &error));
    EXPECT_EQ(line.kind, TRACK_TEXT_KEY);
    EXPECT_EQ(line.key.row, 16);
    EXPECT_EQ(line.key.value, -1.5f);
    EXPECT_EQ(line.key.type, KEY_TYPE_SMOOTH);
    // Offsets count from the start of the line as given, indentation included, and the end is one
    // past the word: "16" is 2 to 4, "-1.5" is 9 to 13 and "smooth" is 18 to 24.
    EXPECT_EQ(key.substr(line.word_start[0], line.word_end[0] - line.word_start[0]), "16");
    EXPECT_EQ(key.substr(line.word_start[1], line.word_end[1] - line.word_start[1]), "-1.5");
    EXPECT_EQ(key.substr(line.word_start[2], line.word_end[2] - line.word_start[2]), "smooth");

    const struct {
        const char* line;
        const char* error;
    } bad[] = {
        {"track", "expected 'track NAME' with one name"},
        {"track a b", "expected 'track NAME' with one name"},
        {"1 2", "expected 'track NAME' or 'ROW VALUE TYPE'"},
        {"1 2 step extra", "expected 'track NAME' or 'ROW VALUE TYPE'"},
        {"1 2 jump", "key type 'jump' is not step, linear, smooth or ramp"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(track_text_read_line(b.line, &line, &error)) << b.line;
        EXPECT_EQ(error, b.error) << b.line;
    }
}

TEST(TrackTextLine, NamesFitWhenTheyHaveATrackFileNameOfTheirOwn) {
    EXPECT_TRUE(track_text_name_fits("global:switch"));
    EXPECT_TRUE(track_text_name_fits(std::string(240, 'n')));
    EXPECT_FALSE(track_text_name_fits(std::string(300, 'n')));
    // 90 colons become 270 characters, more than the 240 accepted above, so the limit applies to
    // the escaped name and not to the length of the name itself.
    EXPECT_FALSE(track_text_name_fits(std::string(90, ':')));  // each ':' takes three characters
    EXPECT_FALSE(track_text_name_fits(""));
    // The explicit length 3 keeps the zero byte and the b; without it the string would end after
    // the a.
    EXPECT_FALSE(track_text_name_fits(std::string("a\0b", 3)));
}

TEST(TrackTextParse, FindsARowGivenTwiceInOrderedAndUnorderedTracksAlike) {
    // A long track in order, then one row again: found without comparing every pair.
    std::string text = "track a\n";
    for (int row = 0; row < 20000; row++) text += std::to_string(row) + " 1 step\n";
    std::vector<TextTrack> tracks;
    std::string error;
    ASSERT_TRUE(track_text_parse(text, "t", &tracks, &error)) << error;
    ASSERT_EQ(tracks[0].keys.size(), 20000u);
    EXPECT_FALSE(track_text_parse(text + "17 2 step\n", "t", &tracks, &error));
    EXPECT_EQ(error, "t:20002: row 17 of track a already has a key at line 19");
    // Out of order: sorted once read; a row given twice is still named with its first line.
    ASSERT_TRUE(track_text_parse("track b\n9 1 step\n2 1 step\n5 1 step\n", "t", &tracks, &error));
    // The vector still held track a from the long text, so finding row 2 first also shows that a
    // parse replaces earlier contents instead of adding to them.
    EXPECT_EQ(tracks[0].keys[0].row, 2);
    EXPECT_EQ(tracks[0].keys[2].row, 9);
    EXPECT_FALSE(track_text_parse("track b\n9 1 step\n2 1 step\n5 1 step\n9 3 step\n", "t", &tracks, &error));
    EXPECT_EQ(error, "t:5: row 9 of track b already has a key at line 2");
    // Each track has rows of its own.
    ASSERT_TRUE(track_text_parse("track a\n1 1 step\ntrack b\n1 1 step\n", "t", &tracks, &error)) << error;
}
