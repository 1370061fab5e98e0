// The text form of tracks: every refusal names its line, in process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/track_text.h"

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
    EXPECT_EQ(error.rfind("show.txt:1: track name", 0), 0u) << error;
}
