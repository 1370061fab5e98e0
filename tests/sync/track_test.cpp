/*
 * Checks how a track of keys sorted by row is turned into values, and how edits keep that order.
 * locate_key finds a row's key or its insertion point, put_key and remove_key change the array,
 * and track_value_at blends between the two keys around a row. track_values_along must give
 * exactly the same numbers for a series of evenly spaced rows. The fixture copies its keys without
 * sorting them, so each test has to list them in ascending row order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sync/track.h"

// A track over a copy of the given keys, freed with the fixture.
struct TrackFixture {
    SyncTrack track;
    // The array comes from malloc because remove_key may free it and the destructor frees what is
    // left. An empty list gives a null pointer, the same state that the last removal leaves
    // behind.
    explicit TrackFixture(const std::vector<TrackKey>& keys) {
        track.name = nullptr;
        track.key_count = (int32_t)keys.size();
        track.keys = keys.empty() ? nullptr : (TrackKey*)malloc(sizeof(TrackKey) * keys.size());
        for (size_t i = 0; i < keys.size(); i++) track.keys[i] = keys[i];
    }
    ~TrackFixture() { free(track.keys); }
    std::vector<int32_t> rows() const {
        std::vector<int32_t> r;
        for (int32_t i = 0; i < track.key_count; i++) r.push_back(track.keys[i].row);
        return r;
    }
};

TEST(TrackValue, EachKeyTypeBetweenTwoKeys) {
    // With keys at 0 and 10 the fraction t is row / 10. At row 2.5, t = 0.25: linear gives t,
    // smooth t * t * (3 - 2t) = 0.15625, ramp t * t = 0.0625, and step holds 0 until row 10.
    const double rows[] = {-3, 0, 2.5, 5, 9.5, 10, 12};
    struct Case {
        KeyType type;
        double expected[7];
    } cases[] = {
        {KEY_TYPE_STEP, {0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0}},
        {KEY_TYPE_LINEAR, {0.0, 0.0, 0.25, 0.5, 0.95, 1.0, 1.0}},
        {KEY_TYPE_SMOOTH, {0.0, 0.0, 0.15625, 0.5, 0.99275, 1.0, 1.0}},
        {KEY_TYPE_RAMP, {0.0, 0.0, 0.0625, 0.25, 0.9025, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        // The key at the start of a segment decides its curve, so the type of the second key does
        // not affect these values.
        TrackFixture f({{0, 0.0f, c.type}, {10, 1.0f, KEY_TYPE_STEP}});
        for (int i = 0; i < 7; i++)
            EXPECT_NEAR(track_value_at(&f.track, rows[i]), c.expected[i], 1e-12) << "type " << c.type << " row " << rows[i];
    }
}

TEST(TrackValue, ArithmeticIsDoubleOverFloatValues) {
    // The difference of the two values is rounded to float before it is scaled.
    TrackFixture f({{0, 0.1f, KEY_TYPE_LINEAR}, {3, 0.7f, KEY_TYPE_STEP}});
    float d = 0.7f - 0.1f;
    // The fraction is computed first and then multiplied. The comparison has no tolerance, so
    // regrouping the arithmetic could fail in the last bit.
    EXPECT_EQ(track_value_at(&f.track, 1.0), (double)0.1f + (1.0 / 3.0) * (double)d);
}

TEST(TrackValue, EmptySingleAndOutsideTheKeys) {
    TrackFixture empty({});
    EXPECT_EQ(track_value_at(&empty.track, -5.0), 0.0);
    EXPECT_EQ(track_value_at(&empty.track, 1e6), 0.0);

    TrackFixture single({{10, 5.0f, KEY_TYPE_LINEAR}});
    for (double row : {-100.0, 9.99, 10.0, 10.5, 1e9}) EXPECT_EQ(track_value_at(&single.track, row), 5.0) << row;

    TrackFixture two({{0, 0.0f, KEY_TYPE_LINEAR}, {10, 1.0f, KEY_TYPE_LINEAR}});
    EXPECT_EQ(track_value_at(&two.track, 10.7), 1.0);          // past the last key: no extrapolation
    EXPECT_NEAR(track_value_at(&two.track, 9.5), 0.95, 1e-12);  // still heading for the key at 10
}

TEST(TrackValue, NegativeFractionalRowSearchesItsFloor) {
    // -0.5 is searched at row -1, so it lies in the segment from -1 to 1.
    TrackFixture f({{-1, 0.0f, KEY_TYPE_LINEAR}, {1, 2.0f, KEY_TYPE_STEP}});
    // The fraction is (-0.5 + 1) / 2 = 0.25, and 0.25 of the rise of 2 is 0.5.
    EXPECT_NEAR(track_value_at(&f.track, -0.5), 0.5, 1e-12);
    TrackFixture after({{0, 7.0f, KEY_TYPE_LINEAR}, {4, 8.0f, KEY_TYPE_STEP}});
    // Cutting -0.5 to row 0 instead would find the key there and extrapolate backwards to 7 -
    // 0.125 = 6.875.
    EXPECT_EQ(track_value_at(&after.track, -0.5), 7.0);
}

TEST(TrackValue, KeysAtTheEndsOfTheRowRange) {
    // These keys are 2^32 - 1 rows apart, which overflows int32_t, so the distance has to be taken
    // in a wider type.
    TrackFixture f({{INT32_MIN, 0.0f, KEY_TYPE_LINEAR}, {INT32_MAX, 1.0f, KEY_TYPE_STEP}});
    EXPECT_NEAR(track_value_at(&f.track, 0.0), 0.5, 1e-9);
    // Converting a double this large to int32_t is undefined in C++, so the row must be limited to
    // the range first.
    EXPECT_EQ(track_value_at(&f.track, -1e300), 0.0);
    EXPECT_EQ(track_value_at(&f.track, 1e300), 1.0);
}

// The walk gives what a search for each row gives, bit for bit: from before
// the first key, across keys of every type, past the last, and at the ends of the row range.
TEST(TrackValuesAlong, EqualTrackValueAtEveryRow) {
    TrackFixture keys({{-4, 2.0f, KEY_TYPE_SMOOTH}, {0, -1.0f, KEY_TYPE_LINEAR}, {3, 5.0f, KEY_TYPE_RAMP},
                       {4, 0.5f, KEY_TYPE_STEP}, {9, 7.0f, KEY_TYPE_SMOOTH}, {20, 1.0f, KEY_TYPE_LINEAR}});
    TrackFixture ends({{INT32_MIN, 0.0f, KEY_TYPE_LINEAR}, {INT32_MAX, 1.0f, KEY_TYPE_STEP}});
    TrackFixture one({{5, 3.0f, KEY_TYPE_LINEAR}});
    TrackFixture none({});
    // Starting at 3 with step 7, the second sample is row 10, so the walk must pass the keys at 4
    // and 9 in one move. The other cases start past the last key, leave the int32_t range, or use
    // one key or none.
    struct {
        const TrackFixture* f;
        double first, step;
        int32_t count;
    } cases[] = {
        {&keys, -10.0, 0.25, 140}, {&keys, 2.5, 1.0 / 3.0, 30},  {&keys, 3.0, 7.0, 5},
        {&keys, 25.0, 0.5, 4},     {&ends, -1e300, 1e299, 30},   {&ends, 2147483646.5, 0.25, 8},
        {&ends, 3e9, 1.0, 2},      {&one, 0.0, 0.5, 20},         {&none, 0.0, 1.0, 3},
    };
    for (const auto& c : cases) {
        std::vector<double> along((size_t)c.count);
        track_values_along(&c.f->track, c.first, c.step, c.count, along.data());
        for (int32_t i = 0; i < c.count; i++) {
            // Each row is computed from its index, not by adding step repeatedly, since a step of
            // 1/3 would gather rounding errors and break the exact comparison.
            double row = c.first + c.step * i;
            EXPECT_EQ(along[(size_t)i], track_value_at(&c.f->track, row)) << "from " << c.first << ", row " << row;
        }
    }
}

TEST(LocateKey, FoundOrOnesComplementOfTheInsertionPoint) {
    TrackFixture f({{2, 0, KEY_TYPE_STEP}, {5, 0, KEY_TYPE_STEP}, {9, 0, KEY_TYPE_STEP}});
    // A missing row gives -(insertion point) - 1: row 3 belongs at index 1, so the result is -2.
    // This keeps "insert at 0", which is -1, apart from "found at 0".
    struct {
        int32_t row, index;
    } cases[] = {{2, 0}, {5, 1}, {9, 2}, {0, -1}, {3, -2}, {6, -3}, {10, -4}, {INT32_MIN, -1}, {INT32_MAX, -4}};
    for (auto c : cases) EXPECT_EQ(locate_key(&f.track, c.row), c.index) << c.row;
    TrackFixture empty({});
    EXPECT_EQ(locate_key(&empty.track, 7), -1);
}

TEST(PutKey, InsertsInOrderAndReplacesAtAnExistingRow) {
    TrackFixture f({});
    // This order covers an empty track, then an insertion at the front, at the end and twice in
    // the middle.
    for (int32_t row : {5, 1, 9, 3, 7}) {
        TrackKey k = {row, (float)row, KEY_TYPE_LINEAR};
        ASSERT_EQ(put_key(&f.track, &k), 0);
    }
    EXPECT_EQ(f.rows(), (std::vector<int32_t>{1, 3, 5, 7, 9}));
    TrackKey replacement = {5, -2.0f, KEY_TYPE_RAMP};
    ASSERT_EQ(put_key(&f.track, &replacement), 0);
    EXPECT_EQ(f.track.key_count, 5);
    EXPECT_EQ(f.track.keys[2].value, -2.0f);
    EXPECT_EQ(f.track.keys[2].type, KEY_TYPE_RAMP);
}

TEST(RemoveKey, KeepsOrderAndTheLastRemovalFreesTheArray) {
    TrackFixture f({{1, 1, KEY_TYPE_STEP}, {3, 3, KEY_TYPE_STEP}, {5, 5, KEY_TYPE_STEP}});
    // The middle key goes first, so the key after it has to move down to close the gap.
    ASSERT_EQ(remove_key(&f.track, 3), 0);
    EXPECT_EQ(f.rows(), (std::vector<int32_t>{1, 5}));
    ASSERT_EQ(remove_key(&f.track, 5), 0);
    ASSERT_EQ(remove_key(&f.track, 1), 0);
    EXPECT_EQ(f.track.key_count, 0);
    EXPECT_EQ(f.track.keys, nullptr);
}

TEST(TrackChecksDeathTest, BrokenPreconditionsStopWithTheirCheckText) {
    TrackFixture f({{1, 1, KEY_TYPE_STEP}});
    EXPECT_DEATH(remove_key(&f.track, 2), "sync check failed: idx >= 0");
    // Row 1 lies between the two keys, so the first key's type must be evaluated. 7 is none of the
    // four types, which leads to the failing check.
    TrackFixture bad({{0, 0, (KeyType)7}, {4, 1, KEY_TYPE_STEP}});
    EXPECT_DEATH(track_value_at(&bad.track, 1.0), "sync check failed: 0");
}
