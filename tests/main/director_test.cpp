/*
 * Checks the director's small calculations against tables of inputs and results, with no scene
 * built or drawn. The first two tests follow a scene choice: a number becomes an integer, and that
 * integer with the active scene gives the action. The third covers where the overlay stands at a
 * given row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "main/director.h"

TEST(Director, TheSwitchValueIsTruncatedTowardZero) {
    struct Case {
        double value;
        int32_t expected;
    };
    // Rounding down would turn -0.99 into -1. Converting an out-of-range double or a NaN straight
    // to an int is undefined in C++, so the function must handle them itself: too large or too
    // small gives the nearest limit, NaN gives 0.
    const Case cases[] = {{0.99, 0}, {-0.99, 0}, {1.0, 1}, {1.7, 1}, {2.0, 2}, {-1.0, -1}, {0.0, 0},
                          // Values a key can hold but an int cannot still pick a side.
                          {1e20, INT32_MAX}, {-1e20, INT32_MIN}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(director_switch_value(c.value), c.expected) << c.value;
}

TEST(Director, ActionsFollowTheSwitchTable) {
    struct Case {
        int active;
        int32_t value;
        DirectorAction expected;
    };
    const Case cases[] = {
        {DIRECTOR_SCENE_BLOBS, 0, DIRECTOR_RENDER_BLOBS},
        {DIRECTOR_SCENE_TRITHING, 1, DIRECTOR_RENDER_TRITHING},
        {DIRECTOR_SCENE_TRITHING, 0, DIRECTOR_SWITCH_TO_BLOBS},
        {DIRECTOR_SCENE_BLOBS, 1, DIRECTOR_SWITCH_TO_TRITHING},
        // Any other value differs from both states: the scenes toggle every frame.
        {DIRECTOR_SCENE_BLOBS, 2, DIRECTOR_SWITCH_TO_TRITHING},
        {DIRECTOR_SCENE_TRITHING, 2, DIRECTOR_SWITCH_TO_BLOBS},
        {DIRECTOR_SCENE_BLOBS, -1, DIRECTOR_SWITCH_TO_TRITHING},
        {DIRECTOR_SCENE_TRITHING, -1, DIRECTOR_SWITCH_TO_BLOBS},
    };
    for (const Case& c : cases) EXPECT_EQ(director_action(c.active, c.value), c.expected) << c.active << " " << c.value;
}

TEST(Director, TheOverlayMovesLeftAndBobs) {
    struct Case {
        float row;
        int x, y;
    };
    // x is 3000 - 35 * row: row 10 gives 2650 and row 85.75 gives -1.25.
    const Case cases[] = {
        {0.0f, 3000, 120},
        {10.0f, 2650, 87},          // 120 + 60 sin(10) = 87.36
        {0.5f, 2982, 148},          // 3000 - 17.5 truncates toward zero; 120 + 60 sin(0.5) = 148.77
        {100.0f, -500, 89},         // negative positions truncate toward zero too
        {85.75f, -1, 72},           // -1.25 truncates to -1, not -2; 72.01
    };
    for (const Case& c : cases) {
        int x, y;
        director_overlay_position(c.row, &x, &y);
        EXPECT_EQ(x, c.x) << "row " << c.row;
        EXPECT_EQ(y, c.y) << "row " << c.row;
    }
    // Steps of 0.37 radians take about 17 samples from each wave, so y is tried near both ends of
    // 120 ± 60.
    for (float row = 0; row < 2000; row += 0.37f) {
        int x, y;
        director_overlay_position(row, &x, &y);
        ASSERT_GE(y, 60);
        ASSERT_LE(y, 180);
    }
}
