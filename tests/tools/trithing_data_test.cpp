// The trithing models as the build makes them: readable, outward-facing, nested
// and the same on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "assets/obj.h"
#include "scenes/trithing_steps.h"
#include "tests/support/process.h"

// Checks generated OBJ meshes in three ways: the soundness of each mesh, the fit of the two inner
// layers inside the outer one, and whether a new run of the generator reproduces the files under
// models/. The first two tests load meshes through read_model into parallel arrays, where entry i
// of each describes the same corner and three corners in a row form a triangle. The last test
// works on file contents instead, and its relative path needs a working directory that contains
// models/.
struct Model {
    std::vector<glm::vec3> positions, normals;
    std::vector<glm::vec2> texcoords;
};

// A failed read is recorded without ending the test, because gtest's ASSERT macros need a function
// returning void.
static Model read_model(const char* path) {
    Model m;
    EXPECT_TRUE(read_obj(path, m.positions, m.texcoords, m.normals)) << path;
    return m;
}

// The distinct positions of a soup.
static std::vector<glm::vec3> distinct(const std::vector<glm::vec3>& soup) {
    // Tuples supply the ordering std::set needs. Only exactly equal coordinates merge, and
    // first-seen order is kept.
    std::set<std::tuple<float, float, float>> seen;
    std::vector<glm::vec3> out;
    for (glm::vec3 p : soup)
        if (seen.insert(std::make_tuple(p.x, p.y, p.z)).second) out.push_back(p);
    return out;
}

TEST(TrithingModels, EveryCornerIsCompleteAndEveryFaceFacesOutwards) {
    struct Case {
        const char* path;
        size_t min_triangles;
    } cases[] = {{TRITHING_MODEL_OUTER, 20000}, {TRITHING_MODEL_MIDDLE, 5000}, {TRITHING_MODEL_INNER, 50}};
    for (const Case& c : cases) {
        Model m = read_model(c.path);
        // These size checks must stop the test, since the loop below indexes t + 1, t + 2 and the
        // normals without bounds checks.
        ASSERT_EQ(m.positions.size() % 3, 0u) << c.path;
        EXPECT_GE(m.positions.size() / 3, c.min_triangles) << c.path;
        ASSERT_EQ(m.normals.size(), m.positions.size());
        ASSERT_EQ(m.texcoords.size(), m.positions.size());
        glm::vec3 low(1e9f), high(-1e9f);
        for (size_t t = 0; t < m.positions.size(); t += 3) {
            glm::vec3 face = glm::cross(m.positions[t + 1] - m.positions[t], m.positions[t + 2] - m.positions[t]);
            // A zero cross product means a triangle without area, which has no facing to compare
            // with its normals.
            ASSERT_GT(glm::length(face), 0.0f) << c.path << " triangle " << t / 3;
            for (int k = 0; k < 3; k++) {
                ASSERT_NEAR(glm::length(m.normals[t + k]), 1.0f, 1e-4f) << c.path;
                // Counter-clockwise seen from where the normal points, or culling hides it.
                ASSERT_GT(glm::dot(face, m.normals[t + k]), 0.0f) << c.path << " triangle " << t / 3;
                low = glm::min(low, m.positions[t + k]);
                high = glm::max(high, m.positions[t + k]);
            }
        }
        // Centred on y = 0.5, which the vertical stretch keeps in place.
        EXPECT_NEAR((low.y + high.y) * 0.5f, 0.5f, 0.1f) << c.path;
        // Around the axis the object turns about (the lumps make it a little lopsided).
        EXPECT_NEAR(low.x + high.x, 0.0f, 0.4f) << c.path;
        // The tolerance applies to the sum, twice the midpoint: extents of -0.9 and 1.1 give 0.2
        // for a midpoint 0.1 off the axis.
        EXPECT_NEAR(low.z + high.z, 0.0f, 0.4f) << c.path;
    }
}

TEST(TrithingModels, InnerLayersLieInsideTheOuterShell) {
    const glm::vec3 centre(0.0f, 0.5f, 0.0f);
    std::vector<glm::vec3> shell = distinct(read_model(TRITHING_MODEL_OUTER).positions);
    std::vector<glm::vec3> shell_directions;
    // Kept index for index with shell, so the best direction also finds its vertex.
    for (glm::vec3 q : shell) shell_directions.push_back(glm::normalize(q - centre));
    for (const char* path : {TRITHING_MODEL_MIDDLE, TRITHING_MODEL_INNER}) {
        for (glm::vec3 p : distinct(read_model(path).positions)) {
            // Between unit vectors the largest dot product marks the smallest angle, whatever the
            // distances.
            glm::vec3 direction = glm::normalize(p - centre);
            size_t nearest = 0;
            for (size_t i = 1; i < shell.size(); i++)
                if (glm::dot(shell_directions[i], direction) > glm::dot(shell_directions[nearest], direction)) nearest = i;
            // The shell is star-shaped about its centre; its vertices are ~0.05 apart.
            ASSERT_LT(glm::length(p - centre), glm::length(shell[nearest] - centre) - 0.05f)
                << path << " at " << p.x << " " << p.y << " " << p.z;
        }
    }
}

TEST(TrithingModels, TheToolWritesTheSameFilesEveryTime) {
    std::string directory = make_temp_dir("trithing_models");
    ProcessResult result = run_program({DEMO_BINARY_DIR "/tools/trithing_data/trithing_data", directory});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* name : {"trithing_hightri.obj", "trithing_innerA.obj", "trithing_innerB.obj"}) {
        std::string fresh = read_file(directory + "/" + name);
        // Two empty strings would pass the comparison below.
        EXPECT_FALSE(fresh.empty()) << name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files whole.
        EXPECT_TRUE(fresh == read_file(std::string("models/") + name)) << name;
    }
    ProcessResult nowhere = run_program({DEMO_BINARY_DIR "/tools/trithing_data/trithing_data", directory + "/missing"});
    EXPECT_NE(nowhere.status, 0);
    EXPECT_NE(nowhere.err.find("cannot write"), std::string::npos);
}
