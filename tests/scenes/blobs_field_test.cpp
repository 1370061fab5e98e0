// The blobs frame's computation: cube template, metaball paths, the field fill,
// the matrices and the house rings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "scenes/blobs_field.h"
#include "scenes/random.h"
#include "tests/scenes/field_reference.h"

namespace {

// Memory from aligned_alloc must go back through free; the default deleter of a unique_ptr to an
// array would call delete[] instead.
struct AlignedFree {
    void operator()(void* p) const { free(p); }
};
using Field = std::unique_ptr<SceneVertex[], AlignedFree>;

// The storage starts uninitialised, so a test must fill it before reading a vertex. The 64-byte
// alignment also meets the 16-byte alignment that the fill's plain path is there to do without.
Field make_field(void) {
    return Field((SceneVertex*)aligned_alloc(64, BLOBS_FIELD_BYTES));
}

glm::vec3 corner(const SceneVertex& v) { return glm::vec3(v.position[0], v.position[1], v.position[2]); }

// The three phases lie about a third of the 2 pi period apart, and each blob has its own rotation
// of the axes, which keeps the metaballs away from each other.
const glm::vec3 SPREAD_BLOBS[3] = {blob_position(0, 0.0f), blob_position(1, 2.1f), blob_position(2, 4.2f)};

}  // namespace

// Together the cases pin the slot to ix + 20 * iy + 400 * iz, with x running fastest: 19 + 380 +
// 7600 = 7999 is the last of the 8000 cells.
TEST(BlobsField, SlotLayout) {
    EXPECT_EQ(blobs_cell_slot(0, 0, 0), 0);
    EXPECT_EQ(blobs_cell_slot(1, 0, 0), 1);
    EXPECT_EQ(blobs_cell_slot(0, 1, 0), 20);
    EXPECT_EQ(blobs_cell_slot(0, 0, 1), 400);
    EXPECT_EQ(blobs_cell_slot(19, 19, 19), 7999);
}

TEST(BlobsField, CubeTemplateWindsOutwardWithFaceNormals) {
    for (int t = 0; t < 12; t++) {
        const SceneVertex* v = &cube_template[3 * t];
        glm::vec3 n(v[0].normal[0], v[0].normal[1], v[0].normal[2]);
        // The cross product of two edges points to the side from which the corners run
        // counter-clockwise, so its sign against the stored normal reveals a triangle wound the
        // wrong way.
        glm::vec3 cross = glm::cross(corner(v[1]) - corner(v[0]), corner(v[2]) - corner(v[0]));
        // Counter-clockwise from outside: the winding's normal points along the face normal.
        EXPECT_GT(glm::dot(cross, n), 0.0f) << "triangle " << t;
        for (int i = 0; i < 3; i++) {
            // A dot product of exactly 1 puts the corner on the plane one unit from the centre
            // along the normal, so the template cube runs from -1 to 1.
            EXPECT_EQ(glm::dot(corner(v[i]), n), 1.0f) << "corner on its face, triangle " << t;
            EXPECT_EQ(glm::length(glm::vec3(v[i].normal[0], v[i].normal[1], v[i].normal[2]) - n), 0.0f);
            EXPECT_EQ(v[i].glow, 0.0f);
        }
    }
    // Six faces with distinct outward normals, two triangles each.
    for (int f = 0; f < 6; f++) {
        // Each face takes six vertices, so 6 * f is its first one. Starting g at f + 1 compares
        // each of the 15 pairs once.
        for (int g = f + 1; g < 6; g++) {
            const SceneVertex& a = cube_template[6 * f];
            const SceneVertex& b = cube_template[6 * g];
            EXPECT_FALSE(a.normal[0] == b.normal[0] && a.normal[1] == b.normal[1] && a.normal[2] == b.normal[2]);
        }
    }
    // Spot checks against the table: first corner of the +z face and the last of +y.
    EXPECT_EQ(cube_template[0].position[0], -1.0f);
    EXPECT_EQ(cube_template[0].texcoord[0], 0.0f);
    EXPECT_EQ(cube_template[13].position[2], 1.0f);
    EXPECT_EQ(cube_template[13].texcoord[1], 1.0f);
    EXPECT_EQ(cube_template[35].texcoord[0], 1.0f);
}

TEST(BlobsField, WriteCubeScalesPerAxisAndCopiesTheRest) {
    SceneVertex slot[36];
    // Scale and centre differ on each axis, so a swapped axis shows. The scales are powers of two
    // and the centres short binary fractions, which lets the results be compared exactly.
    write_cube(slot, glm::vec3(1.5f, -2.0f, 3.25f), glm::vec3(0.5f, 2.0f, 0.25f), 0.75f);
    for (int i = 0; i < 36; i++) {
        EXPECT_EQ(slot[i].position[0], cube_template[i].position[0] * 0.5f + 1.5f);
        EXPECT_EQ(slot[i].position[1], cube_template[i].position[1] * 2.0f - 2.0f);
        EXPECT_EQ(slot[i].position[2], cube_template[i].position[2] * 0.25f + 3.25f);
        // One memcmp covers normal and texcoord together, which relies on texcoord following
        // normal directly in SceneVertex.
        EXPECT_EQ(0, memcmp(slot[i].normal, cube_template[i].normal, sizeof(slot[i].normal) + sizeof(slot[i].texcoord)));
        EXPECT_EQ(slot[i].glow, 0.75f);
    }
    // With a scale of zero each corner lands on the centre, so the cube has no area and draws
    // nothing.
    write_cube(slot, glm::vec3(4.0f, 5.0f, 6.0f), glm::vec3(0.0f), 0.0f);
    for (int i = 0; i < 36; i++) EXPECT_EQ(corner(slot[i]), glm::vec3(4.0f, 5.0f, 6.0f));
}

TEST(BlobsField, BlobPositionsAtTheStartOfTheKnot) {
    // At parameter 0 the knot is 8.55 out along a single axis: y for blob 0, z for blob 1 and x
    // for blob 2. The minus signs on the zeros don't matter, as -0.0 equals 0.0.
    float top = 3.0f * 2.85f;
    EXPECT_EQ(blob_position(0, 0.0f), glm::vec3(0.0f, top, -0.0f));
    EXPECT_EQ(blob_position(1, 0.0f), glm::vec3(-0.0f, 0.0f, top));
    EXPECT_EQ(blob_position(2, 0.0f), glm::vec3(top, -0.0f, 0.0f));
    EXPECT_NEAR(top, 8.55f, 1e-6f);
    // Every index past 1 takes the third rotation of the axes; the knot closes after 2 pi.
    EXPECT_EQ(blob_position(7, 1.3f), blob_position(2, 1.3f));
    glm::vec3 a = blob_position(0, 0.4f), b = blob_position(0, 0.4f + 6.2831853f);
    EXPECT_NEAR(glm::length(a - b), 0.0f, 1e-4f);
    // Steps of 0.05 up to 6.3 cover one full turn, checking that no coordinate goes beyond 8.55.
    for (float t = 0.0f; t < 6.3f; t += 0.05f) {
        glm::vec3 p = blob_position(1, t);
        EXPECT_LE(fmaxf(fabsf(p.x), fmaxf(fabsf(p.y), fabsf(p.z))), 8.55f + 1e-5f);
    }
}

TEST(BlobsField, BeatGroupsAndFlash) {
    struct Case {
        float row;
        int group;
        float glow;
    };
    // The group changes every four rows and wraps after 16, while the glow falls from 1 towards 0
    // over every two rows. Row 5.5 is in group 1, and 5.5 / 2 = 2.75 leaves a glow of 1 - 0.75 =
    // 0.25. A negative row keeps a negative group: -5 / 4 rounds down to -2.
    const Case cases[] = {
        {0.0f, 0, 1.0f}, {3.99f, 0, 1.0f - (1.995f - 1.0f)}, {4.0f, 1, 1.0f}, {5.5f, 1, 0.25f},
        {8.0f, 2, 1.0f}, {12.5f, 3, 0.75f}, {15.99f, 3, 1.0f - (7.995f - 7.0f)}, {16.0f, 0, 1.0f},
        {17.0f, 0, 0.5f}, {-5.0f, -2, 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blobs_beat_group(c.row), c.group) << "row " << c.row;
        EXPECT_NEAR(blobs_flash_glow(c.row), c.glow, 1e-5f) << "row " << c.row;
    }
}

// Fills at several rows and strengths: glow per cell, the beat group, and what s does.
TEST(BlobsField, FlashingCellsFollowTheBeatGroup) {
    Field field = make_field();
    const float rows[] = {0.0f, 5.5f, 17.0f};
    const float expected_glow[] = {1.0f, 0.25f, 0.5f};
    for (int r = 0; r < 3; r++) {
        blobs_fill_field(field.get(), SPREAD_BLOBS, 2.5f, rows[r]);
        int group = blobs_beat_group(rows[r]);
        // Reseeding replays the draws the fill has just made. The loops below must run x outermost
        // and z innermost, because cells take their draws in that order even though slots are laid
        // out with x fastest.
        random_seed(666);
        int flashing = 0;
        for (int ix = 0; ix < 20; ix++)
            for (int iy = 0; iy < 20; iy++)
                for (int iz = 0; iz < 20; iz++) {
                    int draws[5];
                    // All five draws are taken although only the fourth picks the group; skipping
                    // one would shift the sequence for every later cell.
                    for (int& d : draws) d = random_next();
                    const SceneVertex* slot = field.get() + blobs_cell_slot(ix, iy, iz) * 36;
                    float want = draws[3] % 4 == group ? expected_glow[r] : 0.0f;
                    flashing += want > 0.0f;
                    for (int i = 0; i < 36; i++) ASSERT_EQ(slot[i].glow, want);
                }
        // About a quarter of the cells flash.
        EXPECT_GT(flashing, 1700);
        // A quarter of 8000 cells is 2000, and the bounds leave 300 on either side for chance.
        EXPECT_LT(flashing, 2300);
    }
}

TEST(BlobsField, MatchesTheStraightforwardFillByteForByte) {
    Field fast = make_field();
    Field slow = make_field();
    struct Case {
        float strength;
        float row;
    };
    const Case cases[] = {{2.5f, 0.0f}, {2.5f, 5.5f}, {1.7f, 17.0f}, {-2.0f, 33.25f}, {3.0f, 100.75f}};
    for (const Case& c : cases) {
        // The buffers start with different bytes, so a byte that either fill leaves unwritten
        // differs between them and fails the comparison.
        memset(fast.get(), 0xAB, BLOBS_FIELD_BYTES);
        memset(slow.get(), 0xCD, BLOBS_FIELD_BYTES);
        blobs_fill_field(fast.get(), SPREAD_BLOBS, c.strength, c.row);
        reference_fill_field(slow.get(), SPREAD_BLOBS, c.strength, c.row);
        EXPECT_EQ(0, memcmp(fast.get(), slow.get(), BLOBS_FIELD_BYTES)) << "strength " << c.strength << " row " << c.row;
    }
    // A destination that is not 16-byte aligned takes the plain path with the same bytes.
    std::unique_ptr<unsigned char[]> raw(new unsigned char[BLOBS_FIELD_BYTES + 4]);
    // An offset of four bytes keeps the floats aligned but misses the 16-byte boundary. The
    // allocation is four bytes larger so that the shifted field still fits.
    SceneVertex* odd = (SceneVertex*)(raw.get() + 4);
    blobs_fill_field(odd, SPREAD_BLOBS, 2.5f, 7.0f);
    reference_fill_field(slow.get(), SPREAD_BLOBS, 2.5f, 7.0f);
    EXPECT_EQ(0, memcmp(odd, slow.get(), BLOBS_FIELD_BYTES));
}

TEST(BlobsField, SameRowGivesIdenticalBytesAndEveryCellKeepsItsPlace) {
    Field a = make_field();
    Field b = make_field();
    blobs_fill_field(a.get(), SPREAD_BLOBS, 2.5f, 9.5f);
    random_seed(1);  // whatever ran in between, the field reseeds
    random_next();
    blobs_fill_field(b.get(), SPREAD_BLOBS, 2.5f, 9.5f);
    EXPECT_EQ(0, memcmp(a.get(), b.get(), BLOBS_FIELD_BYTES));
    // Every slot's cube is centred within the jitter of its own grid point.
    for (int ix = 0; ix < 20; ix += 19)
        for (int iy = 0; iy < 20; iy += 7)
            for (int iz = 0; iz < 20; iz += 3) {
                const SceneVertex* slot = a.get() + blobs_cell_slot(ix, iy, iz) * 36;
                // Opposite corners lie at the centre plus and minus the same half edge, so their
                // mean is the centre whatever size the cube has.
                glm::vec3 centre = (corner(slot[0]) + corner(slot[11])) * 0.5f;  // opposite corners of the cube
                // Index ix stands for grid coordinate ix - 10, so the grid runs from -10 to 9. The
                // extra 1e-5 allows for float rounding.
                EXPECT_LE(fabsf(centre.x - (float)(ix - 10)), 0.3f + 1e-5f);
                EXPECT_LE(fabsf(centre.y - (float)(iy - 10)), 0.3f + 1e-5f);
                EXPECT_LE(fabsf(centre.z - (float)(iz - 10)), 0.3f + 1e-5f);
            }
}

TEST(BlobsField, ZeroStrengthCollapsesEveryCube) {
    Field field = make_field();
    // Put a metaball exactly on the first cell: without strength it still shows nothing.
    random_seed(666);
    // These are the first cell's jitter draws, used in reverse: the first moves z, the second y
    // and the third x. A draw of 0 gives -10.3 and one of 32767 gives -9.7. The mix of float and
    // double matters, since the metaball has to hit the cell exactly.
    int r1 = random_next(), r2 = random_next(), r3 = random_next();
    glm::vec3 first((float)(-10 + 0.3 * (double)((float)r3 / 32767.0f * 2.0f - 1.0f)),
                    (float)(-10 + 0.3 * (double)((float)r2 / 32767.0f * 2.0f - 1.0f)),
                    (float)(-10 + 0.3 * (double)((float)r1 / 32767.0f * 2.0f - 1.0f)));
    // The position is negated because the fill treats a metaball given at b as centred at -b on
    // the grid.
    const glm::vec3 blobs[3] = {-first, SPREAD_BLOBS[1], SPREAD_BLOBS[2]};
    // The two zeros compare equal but differ in their sign bit, so both are tried.
    const float strengths[] = {0.0f, -0.0f};
    for (float s : strengths) {
        blobs_fill_field(field.get(), blobs, s, 3.0f);
        for (int c = 0; c < BLOBS_CELL_COUNT; c++) {
            const SceneVertex* slot = field.get() + c * 36;
            for (int i = 1; i < 36; i++) ASSERT_EQ(corner(slot[i]), corner(slot[0])) << "cell " << c;
            // Zero strength over zero distance would be 0 / 0, a NaN. Checking one corner is
            // enough, as the loop above found the others equal to it.
            ASSERT_TRUE(std::isfinite(slot[0].position[0]));
        }
    }
    // With strength, a metaball on a cell makes that cell's cube full size.
    blobs_fill_field(field.get(), blobs, 1.0f, 3.0f);
    // The extent is a whole edge, so the bound of 1.0 asks for a half edge of at least 0.5.
    glm::vec3 extent = corner(field.get()[4]) - corner(field.get()[0]);  // (+1,+1) minus (-1,-1) of the +z face
    EXPECT_GE(extent.x, 2.0f * 0.5f);
}

TEST(BlobsField, DensityThresholdAndNegativeStrength) {
    Field field = make_field();
    // One metaball far from the others; a cell's cube shows where the field reaches 0.8513.
    const glm::vec3 far[3] = {glm::vec3(0.0f), glm::vec3(1000.0f), glm::vec3(-1000.0f)};
    // Vertices 0 and 4 are at opposite ends of the +z face in x, so half their difference is the
    // cube's scale, and 0 means the cell is hidden.
    auto half_edge = [&](int c) {
        const SceneVertex* slot = field.get() + c * 36;
        return (slot[4].position[0] - slot[0].position[0]) * 0.5f;
    };
    auto distance = [&](int c) {
        const SceneVertex* slot = field.get() + c * 36;
        return glm::length((corner(slot[0]) + corner(slot[11])) * 0.5f);  // opposite corners
    };
    blobs_fill_field(field.get(), far, 2.0f, 1.0f);
    int shown = 0;
    for (int c = 0; c < BLOBS_CELL_COUNT; c++) {
        // The field is strength over distance: a cell 2.5 away gets 0.8 and stays hidden, while
        // one 2 away gets 1.0 and shows.
        float f = 2.0f / distance(c);  // the other two contribute about 0.004
        // Cells between 0.84 and 0.86 go unchecked, because the two distant metaballs and rounding
        // could tip them over the 0.8513 threshold either way.
        if (f < 0.84f) {
            EXPECT_EQ(half_edge(c), 0.0f) << "cell " << c;
        }
        if (f > 0.86f) {
            EXPECT_GT(half_edge(c), 0.5f * 0.2f - 1e-6f) << "cell " << c;
            EXPECT_LE(half_edge(c), 0.8f + 1e-6f);
            shown++;
        }
    }
    // Without this count the test would pass even if no cell had come near enough to be checked.
    EXPECT_GT(shown, 30);  // a ball of radius 2 / 0.86 holds about 50 cells
    // A negative strength is not capped: |F| above 1 grows cubes beyond 0.8.
    blobs_fill_field(field.get(), far, -2.0f, 1.0f);
    int grown = 0;
    for (int c = 0; c < BLOBS_CELL_COUNT; c++) {
        // The distance is taken with a positive 2 because the cube's size follows the magnitude of
        // the field, which is itself negative here.
        float f = 2.0f / distance(c);
        if (f > 0.86f) {
            EXPECT_GT(half_edge(c), 0.0f);
        }
        grown += half_edge(c) > 0.8f;
    }
    EXPECT_GT(grown, 0);
}

TEST(BlobsField, FieldUsesExactlyItsRandomDrawsBeforeTheHouses) {
    Field field = make_field();
    blobs_fill_field(field.get(), SPREAD_BLOBS, 2.5f, 0.0f);
    // Neither call here reseeds between the fill and the houses, so the house positions reveal
    // where the fill left the generator. Five draws for each of 8000 cells make the 40000 that are
    // replayed below.
    glm::vec3 after_field[BLOBS_HOUSE_COUNT];
    blobs_place_houses(after_field);
    random_seed(666);
    for (int i = 0; i < 40000; i++) random_next();
    glm::vec3 after_draws[BLOBS_HOUSE_COUNT];
    blobs_place_houses(after_draws);
    for (int h = 0; h < BLOBS_HOUSE_COUNT; h++) EXPECT_EQ(after_field[h], after_draws[h]);
}

TEST(BlobsField, RandomFillDrawsWhatSingleDrawsWould) {
    // The counts cover an empty request, sizes below, at and just past four, and the 40000 draws a
    // whole field takes.
    for (unsigned long count : {0ul, 1ul, 3ul, 4ul, 7ul, 40000ul}) {
        // The extra element must still be -1 afterwards, which catches a write past count. It also
        // gives the empty request a real buffer.
        std::vector<int> filled(count + 1, -1), single(count + 1, -1);
        random_seed(666);
        random_fill(filled.data(), count);
        // The draw after the fill shows that the generator itself moved on by exactly count steps,
        // which the filled values alone can't prove.
        int next_after_fill = random_next();
        random_seed(666);
        for (unsigned long i = 0; i < count; i++) single[i] = random_next();
        EXPECT_EQ(filled, single) << count;
        EXPECT_EQ(next_after_fill, random_next()) << count;
    }
}

TEST(BlobsHouses, FortyRingsOfNine) {
    random_seed(666);
    // Skipping the field's 40000 draws puts the generator where it stands when a frame places its
    // houses.
    for (int i = 0; i < 40000; i++) random_next();
    glm::vec3 houses[BLOBS_HOUSE_COUNT];
    blobs_place_houses(houses);
    for (int ring = 0; ring < 40; ring++) {
        // Radii grow by 6.5 per ring, from 30 for ring 0 to 39 * 6.5 + 30 = 283.5 for ring 39.
        float radius = (float)ring * 6.5f + 30.0f;
        float previous = 0.0f;
        for (int j = 0; j < 9; j++) {
            const glm::vec3& p = houses[ring * 9 + j];
            EXPECT_EQ(p.y, 0.0f);
            EXPECT_NEAR(glm::length(p), radius, radius * 1e-5f);
            // With x given first, the angle is measured from the +z axis towards +x.
            float angle = atan2f(p.x, p.z);
            if (j > 0) {
                // Consecutive houses: 40 degrees apart plus a random extra of up to 32 each.
                float step = fmodf(angle - previous + 4.0f * 3.14159265f, 2.0f * 3.14159265f) * 57.29578f;
                // Each house has its own extra on top of its 40-degree place, so a step changes by
                // the difference of two extras and can shrink by up to 32 as well as grow.
                EXPECT_GT(step, 40.0f - 32.0f - 0.01f) << "ring " << ring << " house " << j;
                EXPECT_LT(step, 40.0f + 32.0f + 0.01f) << "ring " << ring << " house " << j;
            }
            previous = angle;
        }
    }
    EXPECT_NEAR(glm::length(houses[0]), 30.0f, 1e-4f);
    EXPECT_NEAR(glm::length(houses[359]), 283.5f, 1e-3f);
}

TEST(BlobsHouses, ModelIsInterleavedWithGlowOne) {
    std::vector<glm::vec3> positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    std::vector<glm::vec2> texcoords = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
    std::vector<glm::vec3> normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    std::vector<SceneVertex> v = blobs_house_vertices(positions, texcoords, normals);
    ASSERT_EQ(v.size(), 3u);
    // Three vertices in 108 bytes make 36 bytes each, exactly the nine floats of position, normal,
    // texcoord and glow, with no padding.
    EXPECT_EQ(v.size() * sizeof(SceneVertex), 108u);
    EXPECT_EQ(v[1].position[2], 6.0f);
    EXPECT_EQ(v[1].normal[1], 1.0f);
    EXPECT_EQ(v[2].texcoord[0], 0.5f);
    for (const SceneVertex& x : v) EXPECT_EQ(x.glow, 1.0f);
    EXPECT_TRUE(blobs_house_vertices({}, {}, {}).empty());
}

TEST(BlobsMatrices, ProjectionTakesTheFieldOfViewInRadians) {
    glm::mat4 p = blobs_projection();
    // The y scale is 1 / tan(45) with the 45 in radians, and the x scale is 9/16 of it for a 16:9
    // picture. The two depth terms below match a near plane of 0.1 and a far plane of 200.
    EXPECT_NEAR(p[0][0], 0.347270f, 1e-5f);
    EXPECT_NEAR(p[1][1], 0.617370f, 1e-5f);
    EXPECT_NEAR(p[2][2], -1.0010005f, 1e-6f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_NEAR(p[3][2], -0.2001000f, 1e-6f);
    int zeros = 0;
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) zeros += p[c][r] == 0.0f;
    // A perspective matrix has five non-zero entries, the ones checked above, which leaves 11 of
    // the 16.
    EXPECT_EQ(zeros, 11);
}

TEST(BlobsMatrices, CameraFollowsTheEulerQuaternionConvention) {
    // The first three cases turn about one axis each, so a wrong sign points to its axis; the last
    // combines all three, where the order of the rotations matters.
    const float angles[][3] = {{0.3f, 0.0f, 0.0f}, {0.0f, -0.7f, 0.0f}, {0.0f, 0.0f, 1.1f}, {0.35f, 0.8f, -0.25f}};
    for (const auto& a : angles) {
        float cx = cosf(a[0] / 2), sx = sinf(a[0] / 2), cy = cosf(a[1] / 2), sy = sinf(a[1] / 2);
        float cz = cosf(a[2] / 2), sz = sinf(a[2] / 2);
        float w = cx * cy * cz + sx * sy * sz;
        float x = sx * cy * cz - cx * sy * sz;
        float y = cx * sy * cz + sx * cy * sz;
        float z = cx * cy * sz - sx * sy * cz;
        // The rotation matrix of the unit quaternion (w, x, y, z), [column][row].
        float r[3][3] = {
            {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
            {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
            {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
        };
        glm::mat4 v = blobs_camera(a[0], a[1], a[2]);
        for (int c = 0; c < 3; c++) {
            for (int row = 0; row < 3; row++) EXPECT_NEAR(v[c][row], r[c][row], 1e-6f);
            EXPECT_EQ(v[c][3], 0.0f);
        }
        // The translation column stays the same for all angles: the scene is turned first and then
        // pushed back 25 units, so the camera circles the origin at a fixed distance.
        EXPECT_EQ(v[3], glm::vec4(0.0f, 0.0f, -25.0f, 1.0f));
    }
    // rot.x > 0 looks down: the eye is above the floor, in front of the field.
    glm::vec3 eye = glm::vec3(glm::inverse(blobs_camera(0.3f, 0.0f, 0.0f))[3]);
    EXPECT_GT(eye.y, 0.0f);
    EXPECT_GT(eye.z, 0.0f);
}

TEST(BlobsMatrices, MirrorAndNormalMatrices) {
    glm::mat4 f = glm::translate(glm::mat4(1.0f), glm::vec3(2.0f, 11.0f, -3.0f));
    glm::mat4 m = blobs_mirror(f);
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            // Mirroring negates the whole y row, but in a pure translation only these two of its
            // entries are non-zero, and a negated zero still compares equal.
            bool flipped = (c == 1 && r == 1) || (c == 3 && r == 1);
            EXPECT_EQ(m[c][r], flipped ? -f[c][r] : f[c][r]) << c << "," << r;
        }
    glm::mat4 reflect = glm::mat4(1.0f);
    reflect[1][1] = -1.0f;
    // The reflection stands on the left, so it acts after the translation and turns a height of 11
    // into -11.
    EXPECT_EQ(m, reflect * f);

    BlobsMatrices frame = blobs_frame_matrices(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(frame.camera, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -25.0f)));
    EXPECT_EQ(frame.field[3], glm::vec4(0.0f, 11.0f, -25.0f, 1.0f));
    EXPECT_EQ(frame.mirror_field[3], glm::vec4(0.0f, -11.0f, -25.0f, 1.0f));
    EXPECT_EQ(frame.mirror_field[1][1], -1.0f);

    frame = blobs_frame_matrices(0.35f, 0.8f, -0.1f);
    glm::mat4 field_model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 11.0f, 0.0f));
    EXPECT_EQ(frame.field, frame.camera * field_model);
    // The reflection goes between camera and model, so the field is mirrored in the world's floor
    // plane y = 0 whichever way the camera is turned.
    EXPECT_EQ(frame.mirror_field, frame.camera * reflect * field_model);
    // The normal matrix of a rigid camera is its rotation, and it keeps normals unit length.
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) EXPECT_NEAR(frame.camera_normal[c][r], frame.camera[c][r], 1e-5f);
    // The w of 0 keeps translation out of the normal. An upward normal on the mirrored field must
    // point down in the world, then turn with the camera.
    glm::vec4 n = frame.mirror_field_normal * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    glm::vec4 up = frame.camera * glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
    EXPECT_NEAR(glm::length(glm::vec3(n) - glm::vec3(up)), 0.0f, 1e-5f);
}

TEST(BlobsFloor, QuadCoversThePlaneCounterClockwiseFromAbove) {
    for (int t = 0; t < 2; t++) {
        // The quad is 18 floats, two triangles of three xyz corners, so the second triangle starts
        // at float 9.
        const float* v = floor_quad + 9 * t;
        glm::vec3 a(v[0], v[1], v[2]), b(v[3], v[4], v[5]), c(v[6], v[7], v[8]);
        EXPECT_EQ(a.y + b.y + c.y, 0.0f);
        // A positive y in the cross product means the triangle runs counter-clockwise when seen
        // from above.
        EXPECT_GT(glm::cross(b - a, c - a).y, 0.0f);
    }
    EXPECT_EQ(floor_quad[0], -1000.0f);
    EXPECT_EQ(floor_quad[17], 1000.0f);
}
