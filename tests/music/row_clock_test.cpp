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

TEST(RowClock, RowsWhoseOrderIndexLeavesSixteenBitsGetNoPosition) {
    // The editor's seek can carry any 32-bit row; these would wrap the order
    // field (2,097,152 to order 0), or leave int32 when doubled.
    for (int32_t row : {2097152, 2097152 + 16, 4194304 + 40, 1 << 29, INT32_MAX, -32, -2097152 - 16, INT32_MIN})
        EXPECT_EQ(position_from_row(row), ROW_CLOCK_NO_POSITION) << row;
    // The last row that fits: order 65,535, tracker row 62.
    EXPECT_EQ(position_from_row(2097151), 0xFFFFu | ((uint64_t)(62 * 256) << 16));
    EXPECT_EQ(row_from_position(position_from_row(2097151)), 2097151.0);
}
