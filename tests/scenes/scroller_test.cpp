/*
 * Checks the scroll text and the vertex lists built from it. The first test pins the text's
 * length, its space runs and the passages between them. The others pass a string and a pixel
 * position to the builder, which fills one list of positions and one of texture coordinates, index
 * for index. Each character becomes a 30-pixel cell of six vertices.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scenes/scroller.h"

TEST(ScrollText, HasItsFixedMakeUp) {
    const std::string text = scroll_text;
    ASSERT_EQ(text.size(), 496u);
    for (char c : text) ASSERT_TRUE(c >= 32 && c <= 126) << "not printable: " << (int)c;

    // The space runs sit exactly between the passages.
    struct Run {
        size_t start, length;
    };
    // The passages and runs tile the text: 154 + 15 = 169, + 182 = 351, + 20 = 371, + 77 = 448, +
    // 16 = 464, + 32 = 496. Changing one length shifts the offsets after it.
    for (Run run : {Run{154, 15}, Run{351, 20}, Run{448, 16}}) {
        EXPECT_EQ(text.substr(run.start, run.length), std::string(run.length, ' ')) << run.start;
        EXPECT_NE(text[run.start - 1], ' ') << run.start;
        EXPECT_NE(text[run.start + run.length], ' ') << run.start;
    }
    const std::string greetings = text.substr(169, 182);
    EXPECT_EQ(greetings.rfind("Greetings to: ", 0), 0u);
    size_t separators = 0;
    for (size_t at = greetings.find(" ~ "); at != std::string::npos; at = greetings.find(" ~ ", at + 3)) separators++;
    EXPECT_EQ(separators, 15u);
    const std::string party = text.substr(371, 77);
    EXPECT_EQ(party.substr(party.size() - 7), "(ha ha)");
    EXPECT_EQ(text.substr(464), "this scroller will now repeat...");
    EXPECT_NE(text.substr(0, 154).find("bitmap font?"), std::string::npos);
}

TEST(ScrollerVertices, FirstCellAtRowZero) {
    std::vector<glm::vec2> positions, uvs;
    scroller_build_vertices(scroll_text, 3000, 120, positions, uvs);
    ASSERT_EQ(positions.size(), 2976u);
    ASSERT_EQ(uvs.size(), 2976u);
    const glm::vec2 expected[6] = {{3000, 150}, {3000, 120}, {3030, 150}, {3030, 120}, {3030, 150}, {3000, 120}};
    for (int i = 0; i < 6; i++) EXPECT_EQ(positions[i], expected[i]) << i;
    // The last cell ends 14,880 pixels after the first one starts.
    EXPECT_EQ(positions.back().x, 3000.0f + 495 * 30);
    // Index 2974 is the last cell's fifth vertex, on its right edge; the sixth, checked above, is
    // on the left edge.
    EXPECT_EQ(positions[2975 - 1].x, 3000.0f + 496 * 30);
}

TEST(ScrollerVertices, NegativePositionsKeepTheCellWidth) {
    std::vector<glm::vec2> positions, uvs;
    scroller_build_vertices("ab", -45, 60, positions, uvs);
    EXPECT_EQ(positions[0].x, -45.0f);
    EXPECT_EQ(positions[2].x, -15.0f);
    EXPECT_EQ(positions[6].x, -15.0f);  // the cell straddling x = 0
    EXPECT_EQ(positions[8].x, 15.0f);
}

TEST(ScrollerVertices, AtlasCellsFollowTheCharacterCode) {
    struct Case {
        char c;
        float s0, t0;
    };
    // The atlas has 16 columns and 16 rows: 'A' is 65 = 4 * 16 + 1, so s is 1/16 and t is 4/16.
    for (Case k : {Case{'A', 0.0625f, 0.25f}, Case{' ', 0.0f, 0.125f}, Case{'~', 0.875f, 0.4375f}}) {
        std::vector<glm::vec2> positions, uvs;
        const char text[2] = {k.c, 0};
        scroller_build_vertices(text, 0, 0, positions, uvs);
        const float s1 = k.s0 + 0.0625f, t1 = k.t0 + 0.0625f;
        const glm::vec2 expected[6] = {{k.s0, k.t0}, {k.s0, t1}, {s1, k.t0}, {s1, t1}, {s1, k.t0}, {k.s0, t1}};
        for (int i = 0; i < 6; i++) EXPECT_EQ(uvs[i], expected[i]) << k.c << " vertex " << i;
    }
}

TEST(ScrollerVertices, BothTrianglesOfACellWindCounterClockwise) {
    std::vector<glm::vec2> positions, uvs;
    scroller_build_vertices("x", 100, 100, positions, uvs);
    for (int t = 0; t < 2; t++) {
        glm::vec2 a = positions[3 * t], b = positions[3 * t + 1], c = positions[3 * t + 2];
        // Twice the signed area, positive for counter-clockwise with y up. The first triangle
        // gives 0 * 0 - (-30) * 30 = 900.
        float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        EXPECT_GT(cross, 0.0f) << "triangle " << t;
    }
}
