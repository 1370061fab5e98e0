// The trithing frame's computation, without GL or a sync device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "scenes/random.h"
#include "scenes/trithing_frame.h"

// Indices go column first, as glm stores matrices, so [3][2] is the z translation. A tolerance of
// zero demands equal values.
static void expect_matrix_near(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "[" << c << "][" << r << "]";
}

static bool matrix_is_finite(const glm::mat4& m) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

TEST(TrithingMatrices, ProjectionEntries) {
    glm::mat4 p = trithing_projection();
    glm::mat4 expected(0.0f);
    // The ratio of the first two entries is 9/16, for a 16:9 picture, and 0.57735 is 1 / tan(60
    // degrees), a vertical view of 120 degrees. The depth entries fit a near plane of 0.1 and a
    // far plane of 200: -200.1 / 199.9 and -40 / 199.9.
    expected[0][0] = 0.3247601f;
    expected[1][1] = 0.5773513f;
    expected[2][2] = -1.0010005f;
    expected[2][3] = -1.0f;
    expected[3][2] = -0.2001000f;
    expect_matrix_near(p, expected, 2e-6f);
}

TEST(TrithingMatrices, CameraTipsTheWorldTowardsTheViewerAndMovesItAway) {
    glm::mat4 cam = trithing_camera();
    // The world's up axis leans towards the eye (+z in eye space) by 0.8 radians.
    glm::vec4 up = cam * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    // The vector has w = 0, so the camera's translation does not enter and only the tilt is
    // measured.
    EXPECT_NEAR(up.y, cosf(0.8f), 1e-6f);
    EXPECT_NEAR(up.z, sinf(0.8f), 1e-6f);
    glm::vec4 origin = cam * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // Rotation leaves the origin where it is, so the translation can be compared exactly.
    EXPECT_EQ(origin, glm::vec4(0.0f, -0.5f, -6.0f, 1.0f));
    glm::vec4 front = cam * glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_NEAR(front.y, -0.5f - sinf(0.8f), 1e-6f);
    EXPECT_NEAR(front.z, -6.0f + cosf(0.8f), 1e-6f);
}

TEST(TrithingMatrices, TurnAboutTheVerticalAxis) {
    expect_matrix_near(trithing_turn(0.0f), glm::mat4(1.0f), 0.0f);
    // 0.025 radians per row: a full turn after 2 pi / 0.025 rows.
    expect_matrix_near(trithing_turn(251.327412f), glm::mat4(1.0f), 1e-5f);
    // 62.831853 * 0.025 is pi / 2, which carries +x to -z.
    glm::vec4 x = trithing_turn(62.831853f) * glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);  // a quarter turn
    EXPECT_NEAR(x.x, 0.0f, 1e-5f);
    EXPECT_NEAR(x.z, -1.0f, 1e-5f);
    EXPECT_NEAR(x.y, 0.0f, 0.0f);
}

TEST(TrithingMatrices, LayerModelStretchesAboutTheMiddleOfAUnitTallModel) {
    struct Case {
        float track;
        float bottom, top;  // where model heights 0 and 1 land
    } cases[] = {{0.0f, -0.5f, 0.5f}, {1.0f, -1.0f, 1.0f}, {3.0f, -2.0f, 2.0f}, {-0.5f, -0.25f, 0.25f}};
    // A height h lands at (h - 0.5) * (1 + track). With track 3 the stretch is 4, so 0 and 1 land
    // at -2 and 2; with -0.5 it is one half, giving -0.25 and 0.25.
    for (const Case& c : cases) {
        glm::mat4 model = trithing_layer_model(glm::mat4(1.0f), c.track);
        EXPECT_FLOAT_EQ((model * glm::vec4(0.3f, 0.0f, -0.2f, 1.0f)).y, c.bottom) << c.track;
        EXPECT_FLOAT_EQ((model * glm::vec4(0.3f, 1.0f, -0.2f, 1.0f)).y, c.top) << c.track;
        EXPECT_FLOAT_EQ((model * glm::vec4(0.3f, 1.0f, -0.2f, 1.0f)).x, 0.3f) << c.track;
    }
    // The turn is applied last.
    glm::mat4 turned = trithing_layer_model(trithing_turn(62.831853f), 0.0f);
    // The point starts at model height 0, so it must drop by half a unit as well as turn from +x
    // to -z.
    glm::vec4 p = turned * glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(p.z, -1.0f, 1e-5f);
    EXPECT_NEAR(p.y, -0.5f, 1e-6f);
}

TEST(TrithingMatrices, FlattenedLayerGetsAZeroNormalMatrix) {
    // A scale track at exactly -1 squashes the layer to a sheet at height 0.
    glm::mat4 model = trithing_layer_model(trithing_turn(10.0f), -1.0f);
    // The stretch is 1 + (-1) = 0, so heights far outside the unit model must also collapse to
    // exactly 0.
    for (float y : {-3.0f, 0.0f, 7.5f}) EXPECT_EQ((model * glm::vec4(0.5f, y, 0.25f, 1.0f)).y, 0.0f);
    // A flattened model-view has no inverse, and dividing by its zero determinant would yield
    // infinities or NaN. The zero matrix is the defined result for this case.
    glm::mat4 normal = trithing_normal_matrix(trithing_camera() * model);
    EXPECT_EQ(normal, glm::mat4(0.0f));
    // Any other stretch keeps an ordinary normal matrix.
    glm::mat4 mv = trithing_camera() * trithing_layer_model(trithing_turn(10.0f), -0.999f);
    // A stretch of about 0.001 puts values in the hundreds into the inverse, so the tolerance of
    // 1e-3 below still asks for close agreement.
    glm::mat4 nv = trithing_normal_matrix(mv);
    EXPECT_TRUE(matrix_is_finite(nv));
    expect_matrix_near(nv, glm::transpose(glm::inverse(mv)), 1e-3f);
}

TEST(TrithingFrame, NeutralTracksColoursAndCamera) {
    // Zero is the neutral track value, since the stretch is one plus the track.
    const float scales[LAYER_COUNT] = {0.0f, 0.0f, 0.0f};
    TrithingFrame frame = trithing_frame(0.0f, scales, 0.0f);
    // The greys are 0.5 + j / 7: 0.5, then 0.642857, then 0.785714.
    const float greys[LAYER_COUNT] = {0.5f, 0.64285713f, 0.78571427f};
    for (int j = 0; j < LAYER_COUNT; j++) {
        EXPECT_EQ(frame.color[j], glm::vec4(greys[j], greys[j], greys[j], 1.0f)) << j;
        // Unstretched and shifted down by half a unit.
        EXPECT_EQ(frame.model[j], glm::mat4(1.0f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 1.0f, 0, 0, -0.5f, 0, 1.0f)) << j;
        // Exact equality holds only if the frame multiplies in this same order, camera on the
        // left, with the same two matrices it hands out.
        EXPECT_EQ(frame.modelview[j], frame.camera * frame.model[j]);
        expect_matrix_near(frame.normalview[j], glm::transpose(glm::inverse(frame.modelview[j])), 1e-5f);
    }
    EXPECT_EQ(frame.camera, trithing_camera());
    expect_matrix_near(frame.camera_normal, glm::transpose(glm::inverse(frame.camera)), 1e-6f);
    EXPECT_EQ(frame.light_up, 0.0f);
    EXPECT_EQ(TRITHING_LAYER_GLOW, glm::vec4(0.0f));
    EXPECT_EQ(TRITHING_PARTICLE_GLOW, glm::vec4(20.0f, 80.0f, 100.0f, 0.0f));
}

TEST(TrithingFrame, EachLayerFollowsItsOwnTrack) {
    // The middle layer gets the flattening value -1 so that the checks below can show its zero
    // normal matrix does not affect its neighbours.
    const float scales[LAYER_COUNT] = {2.0f, -1.0f, 0.5f};
    TrithingFrame frame = trithing_frame(100.0f, scales, 0.75f);
    glm::mat4 turn = trithing_turn(100.0f);
    // One turn, taken from the row, is shared by the layers; only the stretch differs between
    // them.
    for (int j = 0; j < LAYER_COUNT; j++) EXPECT_EQ(frame.model[j], trithing_layer_model(turn, scales[j])) << j;
    EXPECT_EQ(frame.normalview[1], glm::mat4(0.0f));
    EXPECT_TRUE(matrix_is_finite(frame.normalview[0]) && matrix_is_finite(frame.normalview[2]));
    EXPECT_EQ(frame.row, 100.0f);
    EXPECT_EQ(frame.light_up, 0.75f);
}

// A small soup: a closed tetrahedron-like shell with file normals all pointing up.
static std::vector<LayerVertex> test_soup(void) {
    const glm::vec3 p[4] = {{1, 0, 1}, {-1, 0, 1}, {0, 0, -1}, {0, 2, 0}};
    const int corners[12] = {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0};
    std::vector<LayerVertex> soup;
    // Corners are stored once per triangle that uses them. Point 0 therefore appears three times,
    // and each copy gets a draw of its own when displaced.
    for (int c : corners) soup.push_back(LayerVertex{p[c], glm::vec3(0.0f, 1.0f, 0.0f)});
    return soup;
}

// The jitter as the frame describes it: reseed, then one draw per corner.
static std::vector<LayerVertex> reference_displace(const std::vector<LayerVertex>& source, glm::vec3 centroid,
                                                   float d) {
    // Starting from this fixed seed makes the offsets repeat on every call, so that d alone
    // changes the shape between calls on the same source.
    random_seed(666);
    std::vector<LayerVertex> out(source.size());
    for (size_t i = 0; i < source.size(); i++) {
        glm::vec3 p = source[i].position, delta = p - centroid;
        // No corner may lie on the centroid here: the length would be zero and the divisions below
        // would give NaN. The corner-at-centroid case has its own test, which does not use this
        // helper.
        float length = sqrtf(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
        float r = (float)random_next() / 32767.0f;
        // The order of the multiplications and divisions matters, because the results are compared
        // byte for byte and another grouping may round differently.
        out[i].position = glm::vec3(p.x + r * (delta.x / length * d), p.y + r * (delta.y / length * 20.0f * d),
                                    p.z + r * (delta.z / length * d));
        out[i].normal = source[i].normal;
    }
    return out;
}

TEST(TrithingJitter, MatchesOneDrawPerCornerAfterReseedingAndLeavesTheGeneratorThere) {
    std::vector<LayerVertex> soup = test_soup();
    int32_t n = (int32_t)soup.size();
    glm::vec3 centroid = trithing_centroid(soup.data(), n);
    std::vector<CornerJitter> jitter(n);
    // An unrelated seed, so the test passes only if building the jitter reseeds the generator
    // itself.
    random_seed(12345);
    trithing_corner_jitter(soup.data(), n, centroid, jitter.data());
    int after_build = random_next();

    for (float d : {0.03f, -0.2f, 1.5f}) {
        std::vector<LayerVertex> expected = reference_displace(soup, centroid, d);
        // This is draw n + 1 after the reseed, the value the generator must give next if exactly
        // one draw was used per corner.
        int after_reference = random_next();
        std::vector<LayerVertex> out(n);
        // Again an unrelated seed: the replay has to bring the generator to the state the
        // reference left, and the displacement after it must not draw at all. Otherwise the next
        // value would differ from after_reference.
        random_seed(999);
        trithing_replay_jitter_draws(n);
        trithing_displace(soup.data(), jitter.data(), n, d, out.data());
        EXPECT_EQ(random_next(), after_reference);
        EXPECT_EQ(after_build, after_reference);
        EXPECT_EQ(0, memcmp(out.data(), expected.data(), n * sizeof(LayerVertex))) << d;
    }
}

TEST(TrithingJitter, SameStrengthGivesTheSameShellAndZeroLeavesItAlone) {
    std::vector<LayerVertex> soup = test_soup();
    int32_t n = (int32_t)soup.size();
    std::vector<CornerJitter> jitter(n);
    trithing_corner_jitter(soup.data(), n, trithing_centroid(soup.data(), n), jitter.data());
    std::vector<LayerVertex> first(n), second(n), still(n);
    trithing_displace(soup.data(), jitter.data(), n, 0.4f, first.data());
    random_seed(4242);  // whatever happened to the generator in between
    std::vector<CornerJitter> again(n);
    trithing_corner_jitter(soup.data(), n, trithing_centroid(soup.data(), n), again.data());
    trithing_displace(soup.data(), again.data(), n, 0.4f, second.data());
    EXPECT_EQ(0, memcmp(first.data(), second.data(), n * sizeof(LayerVertex)));
    EXPECT_NE(0, memcmp(first.data(), soup.data(), n * sizeof(LayerVertex)));
    // Comparing bytes also checks the sign of zero. A corner at y = 0 below the centroid gets an
    // offset of -0, and 0 + (-0) gives +0, so its bytes stay as they were.
    trithing_displace(soup.data(), jitter.data(), n, 0.0f, still.data());
    EXPECT_EQ(0, memcmp(still.data(), soup.data(), n * sizeof(LayerVertex)));
}

TEST(TrithingJitter, PushIsOutwardAndTwentyTimesStrongerVertically) {
    // One corner straight above the centroid, one beside it; draws are all positive here.
    std::vector<LayerVertex> soup = {
        {{0, 1, 0}, {0, 1, 0}}, {{0, -1, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, 1, 0}}};
    std::vector<CornerJitter> jitter(4);
    // The centroid is given as the origin, so a corner's position is also its outward direction.
    trithing_corner_jitter(soup.data(), 4, glm::vec3(0.0f), jitter.data());
    std::vector<LayerVertex> out(4);
    trithing_displace(soup.data(), jitter.data(), 4, 0.1f, out.data());
    for (int i = 0; i < 4; i++) {
        float r = jitter[i].w;
        ASSERT_GE(r, 0.0f);
        ASSERT_LE(r, 1.0f);
        glm::vec3 push = out[i].position - soup[i].position;
        // Each corner lies on a single axis, so its whole push is either vertical or sideways.
        // With a draw of 0.5 and strength 0.1, that is 1.0 for the first two corners and 0.05 for
        // the others.
        float scale = soup[i].position.y != 0.0f ? 20.0f : 1.0f;
        EXPECT_NEAR(glm::length(push), r * 0.1f * scale, 1e-6f) << i;
        // Zero is allowed because a draw can be 0, which leaves the corner in place.
        EXPECT_GE(glm::dot(push, soup[i].position), 0.0f) << i;
    }
}

TEST(TrithingJitter, CornerAtTheCentroidIsNotPushedButStillDraws) {
    // The corners balance around the first one, which puts the centroid exactly on it; the
    // assertion below guards that premise before the zero-length case is tried.
    std::vector<LayerVertex> soup = {{{0, 0, 0}, {0, 0, 1}}, {{2, 0, 0}, {0, 0, 1}}, {{-2, 0, 0}, {0, 0, 1}}};
    glm::vec3 centroid = trithing_centroid(soup.data(), 3);
    ASSERT_EQ(centroid, glm::vec3(0.0f));
    std::vector<CornerJitter> jitter(3);
    trithing_corner_jitter(soup.data(), 3, centroid, jitter.data());
    std::vector<LayerVertex> out(3);
    trithing_displace(soup.data(), jitter.data(), 3, 5.0f, out.data());
    EXPECT_EQ(out[0].position, glm::vec3(0.0f));
    // One sum covers three coordinates: a NaN or an infinity in any of them leaves the sum
    // non-finite, even when opposite infinities meet.
    for (const LayerVertex& v : out) EXPECT_TRUE(std::isfinite(v.position.x + v.position.y + v.position.z));
    // The other corners keep their own draws: the second and third of the sequence.
    random_seed(666);
    // Discards the draw that belongs to the corner at the centroid. If that corner were skipped
    // without drawing, the two comparisons below would be off by one.
    random_next();
    EXPECT_EQ(jitter[1].w, (float)random_next() / 32767.0f);
    EXPECT_EQ(jitter[2].w, (float)random_next() / 32767.0f);
}

TEST(TrithingNormals, FaceNormalsReplaceTheFileNormalsAndTheCopyKeepsTheOldOnes) {
    std::vector<LayerVertex> soup = test_soup();
    int32_t n = (int32_t)soup.size();
    std::vector<CornerJitter> jitter(n);
    trithing_corner_jitter(soup.data(), n, trithing_centroid(soup.data(), n), jitter.data());
    std::vector<LayerVertex> first(n), second(n);
    // First frame: the copy is made before the normals are rewritten.
    trithing_displace(soup.data(), jitter.data(), n, 0.1f, first.data());
    // Rewrites the soup in place, while the copy in first keeps the normals it was given. Swapping
    // this call with the displacement above would lose the file normals from the first copy.
    trithing_face_normals(soup.data(), n);
    trithing_displace(soup.data(), jitter.data(), n, 0.1f, second.data());
    for (int32_t i = 0; i < n; i++) EXPECT_EQ(first[i].normal, glm::vec3(0.0f, 1.0f, 0.0f)) << i;
    for (int32_t t = 0; t < n / 3; t++) {
        glm::vec3 p0 = soup[3 * t].position, p1 = soup[3 * t + 1].position, p2 = soup[3 * t + 2].position;
        // The edges are normalized before the cross product because the comparison is exact. For
        // the base triangle the edges are (-2, 0, 0) and (-1, 0, -2); their cross product points
        // along -y.
        glm::vec3 expected = glm::normalize(glm::cross(glm::normalize(p1 - p0), glm::normalize(p2 - p0)));
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(second[3 * t + k].normal, expected) << t;
            EXPECT_EQ(soup[3 * t + k].normal, expected) << t;
        }
    }
    // The base triangle (0, 1, 2) winds counter-clockwise seen from below.
    EXPECT_NEAR(second[0].normal.y, -1.0f, 1e-6f);
}

TEST(TrithingNormals, DegenerateTrianglesKeepTheNormalsTheyHad) {
    // This differs from the +y normal of the ordinary triangle, so a rewritten normal can be told
    // from a kept one.
    const glm::vec3 keep(0.0f, 0.0f, 1.0f);
    std::vector<LayerVertex> soup = {
        // two corners in one place
        {{1, 1, 1}, keep}, {{1, 1, 1}, keep}, {{2, 0, 0}, keep},
        // three corners on a line
        {{0, 0, 0}, keep}, {{1, 1, 0}, keep}, {{2, 2, 0}, keep},
        // an ordinary triangle
        {{0, 0, 0}, keep}, {{1, 0, 0}, keep}, {{0, 0, -1}, keep},
        // a corner left over (no triangle)
        {{5, 5, 5}, keep}};
    // Ten vertices make three whole triangles, 10 / 3 = 3, and the tenth must not be read as the
    // start of a fourth.
    trithing_face_normals(soup.data(), (int32_t)soup.size());
    // Coincident corners give an edge of length zero and collinear ones a zero cross product.
    // Neither can be normalized, so the previous normal has to stay.
    for (int i = 0; i < 6; i++) EXPECT_EQ(soup[i].normal, keep) << i;
    for (int i = 6; i < 9; i++) EXPECT_EQ(soup[i].normal, glm::vec3(0.0f, 1.0f, 0.0f)) << i;
    EXPECT_EQ(soup[9].normal, keep);
}

TEST(TrithingRandom, SkipMatchesThatManyDraws) {
    for (unsigned long count : {0ul, 1ul, 2ul, 7ul, 1000ul, 61440ul}) {
        random_seed(666);
        for (unsigned long i = 0; i < count; i++) random_next();
        // Braced initializers are evaluated left to right, so the array holds the draws in
        // sequence order.
        int expected[3] = {random_next(), random_next(), random_next()};
        random_seed(666);
        random_skip(count);
        EXPECT_EQ(random_next(), expected[0]) << count;
        EXPECT_EQ(random_next(), expected[1]) << count;
        EXPECT_EQ(random_next(), expected[2]) << count;
    }
}

TEST(TrithingParticles, CloudRangesSpeedAndOffsets) {
    std::vector<TrithingParticle> cloud(PARTICLE_COUNT);
    random_seed(1);
    trithing_fill_particles(cloud.data(), PARTICLE_COUNT);
    // The bounds start inverted, far outside the cube, so the first particle replaces both.
    glm::vec3 low(1e9f), high(-1e9f);
    for (const TrithingParticle& p : cloud) {
        for (int a = 0; a < 3; a++) {
            ASSERT_GE(p.origin[a], -4.0f);
            ASSERT_LE(p.origin[a], 4.0f);
        }
        low = glm::min(low, p.origin);
        high = glm::max(high, p.origin);
        ASSERT_NEAR(glm::length(p.velocity), 0.5f, 1e-6f);
        ASSERT_EQ(p.time_offset, 0.0f);
    }
    // The cloud fills its cube rather than a corner of it.
    for (int a = 0; a < 3; a++) {
        // Staying within -4 to 4 would also hold for a cloud bunched at one spot, so the extremes
        // on every axis must come close to the faces.
        EXPECT_LT(low[a], -3.9f);
        EXPECT_GT(high[a], 3.9f);
    }
}

TEST(TrithingParticles, SameGeneratorStateGivesTheSameCloudAndUsesSixDraws) {
    std::vector<TrithingParticle> a(100), b(100), c(100);
    random_seed(31337);
    trithing_fill_particles(a.data(), 100);
    // The first draw after filling, compared at the end with the draw after a skip of 600, which
    // is 100 particles at six draws each.
    int next_after = random_next();
    random_seed(31337);
    trithing_fill_particles(b.data(), 100);
    trithing_fill_particles(c.data(), 100);  // continues the sequence: a new cloud
    EXPECT_EQ(0, memcmp(a.data(), b.data(), 100 * sizeof(TrithingParticle)));
    EXPECT_NE(0, memcmp(a.data(), c.data(), 100 * sizeof(TrithingParticle)));
    random_seed(31337);
    random_skip(600);
    EXPECT_EQ(random_next(), next_after);
}

TEST(TrithingParticles, PassTheirOriginAtRow320AndStart160UnitsBack) {
    std::vector<TrithingParticle> cloud(1000);
    random_seed(7);
    trithing_fill_particles(cloud.data(), 1000);
    std::vector<ParticleVertex> at_pass(1000), at_start(1000), later(1000);
    // A recognizable pattern, so that bytes the update leaves alone can be told from bytes it
    // sets.
    memset(at_start.data(), 0xAB, 1000 * sizeof(ParticleVertex));
    trithing_update_particles(cloud.data(), 1000, 320.0f, at_pass.data());
    trithing_update_particles(cloud.data(), 1000, 0.0f, at_start.data());
    trithing_update_particles(cloud.data(), 1000, 321.0f, later.data());
    for (int k = 0; k < 1000; k++) {
        const TrithingParticle& p = cloud[k];
        // No time has elapsed at row 320, so the position is the origin exactly, without rounding.
        ASSERT_EQ(at_pass[k].position, p.origin);
        glm::vec3 back = at_start[k].position - p.origin;
        // Speed is 0.5 units per row, so 320 rows before the pass the distance is 160.
        ASSERT_NEAR(glm::length(back), 160.0f, 1e-3f);
        // A dot product of -1 between unit vectors means the particle starts directly behind its
        // origin, against its direction of travel.
        ASSERT_NEAR(glm::dot(glm::normalize(back), glm::normalize(p.velocity)), -1.0f, 1e-5f);
        ASSERT_NEAR(glm::length(later[k].position - p.origin), 0.5f, 1e-5f);
        // Bytes 12-23 of a slot are never written.
        uint8_t untouched[12];
        memset(untouched, 0xAB, 12);
        ASSERT_EQ(0, memcmp(at_start[k].unused, untouched, 12));
    }
}

TEST(TrithingParticles, TimeOffsetDelaysTheMotion) {
    // An offset of 10 moves the pass from row 320 to 330. At row 332 two rows have elapsed, so x
    // becomes 1 + 2 * 0.5 = 2.
    TrithingParticle p = {{1, 2, 3}, {0.5f, 0, 0}, 10.0f};
    ParticleVertex v;
    trithing_update_particles(&p, 1, 330.0f, &v);
    EXPECT_EQ(v.position, glm::vec3(1, 2, 3));
    trithing_update_particles(&p, 1, 332.0f, &v);
    EXPECT_EQ(v.position, glm::vec3(2, 2, 3));
}
