#include <gtest/gtest.h>

#include "music/row_clock.h"

struct PositionCase {
    uint32_t order;
    uint32_t scaled_row;
    double row;
};

TEST(RowClock, PositionToRow) {
    const PositionCase cases[] = {
        {0, 0, 0.0}, {0, 256, 0.5}, {1, 0, 32.0}, {3, 4480, 104.75}, {0, 63 * 256 + 255, 31.998046875},
    };
    for (const PositionCase& c : cases) {
        uint64_t position = (uint64_t)c.order | ((uint64_t)c.scaled_row << 16);
        EXPECT_EQ(row_from_position(position), c.row) << "order " << c.order << " scaled row " << c.scaled_row;
    }
}

TEST(RowClock, HighBitsOfThePositionAreIgnored) {
    EXPECT_EQ(row_from_position(0xFFFFFFFF00000000ull | (4480u << 16) | 3u), 104.75);
}

TEST(RowClock, RowToPosition) {
    EXPECT_EQ(position_from_row(104), 0x10000003u);
    EXPECT_EQ(position_from_row(105), 0x12000003u);
    EXPECT_EQ(position_from_row(33), 0x2000001u);
    EXPECT_EQ(position_from_row(0), 0u);
}

TEST(RowClock, IntegerRowsRoundTrip) {
    for (int32_t row = 0; row < 5000; row++) {
        uint64_t position = position_from_row(row);
        ASSERT_EQ(row_from_position(position), (double)row) << row;
        // Every integer sync row lands on an even tracker row.
        ASSERT_EQ(((position >> 16) & 0xFFFF) % 512, 0u) << row;
    }
}

TEST(RowClock, NegativeRowsKeepTheirSignInBothHalves) {
    // -1 sync row is tracker row -2: order 0, row -2 (sign-extended fields).
    uint64_t position = position_from_row(-1);
    EXPECT_EQ(position, (uint64_t)(int64_t)(int32_t)((uint32_t)(-512) << 16));
}

TEST(RowClock, RowsTooFarForTheTrackerRowCountGetNoPosition) {
    // The editor's seek can carry any 32-bit row; doubled, these leave int32.
    for (int32_t row : {INT32_MAX, INT32_MIN, (int32_t)(1 << 30), -(int32_t)(1 << 30) - 1})
        EXPECT_EQ(position_from_row(row), ROW_CLOCK_NO_POSITION) << row;
    EXPECT_EQ(position_from_row((1 << 30) - 1), (uint64_t)(((1 << 30) - 1) * 2 / 64) | ((uint64_t)(62 * 256) << 16));
}
