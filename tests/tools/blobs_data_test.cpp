// The blobs scene's data as the tool writes it into the working directory:
// the house model, the cube tile, the brick maps and the house atlas.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "assets/obj.h"
#include "assets/tga.h"
#include "tests/support/process.h"

namespace {

// A decoded TGA with its pixels as floats 0..1 (B, G, R[, A] as stored).
struct Picture {
    int width = 0;
    int height = 0;
    int alpha = 0;
    std::unique_ptr<unsigned char, decltype(&free)> pixels{nullptr, &free};
    int channels() const { return alpha ? 4 : 3; }
    glm::vec3 rgb(int x, int y) const {
        const unsigned char* p = pixels.get() + ((size_t)y * width + x) * channels();
        return glm::vec3(p[2], p[1], p[0]) / 255.0f;
    }
    float a(int x, int y) const { return pixels.get()[((size_t)y * width + x) * 4 + 3] / 255.0f; }
};

Picture load(const char* path) {
    Picture p;
    p.pixels.reset(read_tga(path, &p.width, &p.height, &p.alpha));
    return p;
}

const char* const DATA_FILES[] = {"models/house2.obj", "texture/glowy.tga", "texture/bricks_colour.tga",
                                  "texture/bricks_normals.tga", "texture/house2.tga"};

}  // namespace

TEST(BlobsData, ToolWritesTheSameBytesEveryRun) {
    std::string dir = make_temp_dir("blobs_data");
    mkdir((dir + "/models").c_str(), 0755);
    mkdir((dir + "/texture").c_str(), 0755);
    ProcessResult r = run_program({DEMO_BINARY_DIR "/tools/blobs_data/blobs_data", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : DATA_FILES) {
        std::string made = read_file(dir + "/" + name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_EQ(made, read_file(name)) << name << " differs from the build's copy";
    }
    // A directory it cannot write to is a failure, not a silent success.
    ProcessResult bad = run_program({DEMO_BINARY_DIR "/tools/blobs_data/blobs_data", dir + "/missing"});
    EXPECT_NE(bad.status, 0);
}

TEST(BlobsData, HouseIsClosedOutwardFacingAndMappedIntoItsAtlas) {
    std::vector<glm::vec3> positions, normals;
    std::vector<glm::vec2> texcoords;
    ASSERT_TRUE(read_obj("models/house2.obj", positions, texcoords, normals));
    ASSERT_GT(positions.size(), 0u);
    ASSERT_EQ(positions.size() % 3, 0u);
    ASSERT_EQ(texcoords.size(), positions.size());
    ASSERT_EQ(normals.size(), positions.size());
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (size_t i = 0; i < positions.size(); i += 3) {
        glm::vec3 winding = glm::cross(positions[i + 1] - positions[i], positions[i + 2] - positions[i]);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(glm::length(normals[i + k]), 1.0f, 1e-3f);
            // Counter-clockwise seen from the side the normal points to.
            EXPECT_GT(glm::dot(winding, normals[i + k]), 0.0f) << "triangle " << i / 3;
            EXPECT_GE(texcoords[i + k].x, 0.0f);
            EXPECT_LE(texcoords[i + k].x, 1.0f);
            EXPECT_GE(texcoords[i + k].y, 0.0f);
            EXPECT_LE(texcoords[i + k].y, 1.0f);
            lo = glm::min(lo, positions[i + k]);
            hi = glm::max(hi, positions[i + k]);
        }
    }
    // Stands on the floor, a few units across, a roof above the walls.
    EXPECT_EQ(lo.y, 0.0f);
    EXPECT_GT(hi.y, 5.0f);
    EXPECT_LT(hi.x - lo.x, 9.0f);
    EXPECT_GT(hi.x - lo.x, 4.0f);

    // The faces look at lit windows and walls in the atlas: a wall facing +z
    // maps to a region holding glowing window pixels.
    Picture atlas = load("texture/house2.tga");
    ASSERT_TRUE(atlas.pixels);
    int glowing = 0;
    for (size_t i = 0; i < positions.size(); i += 3) {
        if (normals[i].z < 0.99f) continue;
        glm::vec2 a = glm::min(glm::min(texcoords[i], texcoords[i + 1]), texcoords[i + 2]);
        glm::vec2 b = glm::max(glm::max(texcoords[i], texcoords[i + 1]), texcoords[i + 2]);
        for (int y = (int)(a.y * (float)atlas.height); y < (int)(b.y * (float)atlas.height); y++)
            for (int x = (int)(a.x * (float)atlas.width); x < (int)(b.x * (float)atlas.width); x++) glowing += atlas.a(x, y) > 0.5f;
    }
    EXPECT_GT(glowing, 500);
}

TEST(BlobsData, TexturesHaveTheFormatsTheSceneLoads) {
    struct Expect {
        const char* path;
        int alpha;
    };
    const Expect files[] = {{"texture/glowy.tga", 0},
                            {"texture/bricks_colour.tga", 0},
                            {"texture/bricks_normals.tga", 0},
                            {"texture/house2.tga", 1}};
    for (const Expect& e : files) {
        Picture p = load(e.path);
        ASSERT_TRUE(p.pixels) << e.path;
        EXPECT_EQ(p.alpha, e.alpha) << e.path;
        EXPECT_EQ(p.width % 4, 0) << e.path;
        EXPECT_GE(p.width, 64);
        EXPECT_EQ(p.width, p.height);
        std::string bytes = read_file(e.path);
        EXPECT_EQ(bytes[0], 0) << "no ID field";
        EXPECT_EQ(bytes[2], 2);
        EXPECT_EQ(bytes[17] & 0x20, 0) << "bottom-left origin";
    }
    // The cube tile is brighter at its rim than in its middle, and dark at the very edge.
    Picture glow = load("texture/glowy.tga");
    int n = glow.width;
    float middle = glow.rgb(n / 2, n / 2).x;
    float rim = glow.rgb(n / 2, (int)((float)n * 0.07f)).x;
    float seam = glow.rgb(n / 2, 0).x;
    EXPECT_GT(rim, middle + 0.3f);
    EXPECT_LT(seam, rim);
}

TEST(BlobsData, NormalMapDescribesTheBricksOfTheColourMap) {
    Picture colour = load("texture/bricks_colour.tga");
    Picture normal = load("texture/bricks_normals.tga");
    ASSERT_TRUE(colour.pixels && normal.pixels);
    ASSERT_EQ(colour.width, normal.width);
    ASSERT_EQ(colour.height, normal.height);
    const int w = colour.width, h = colour.height;
    auto is_mortar = [&](int x, int y) {
        glm::vec3 c = colour.rgb((x + w) % w, (y + h) % h);
        return c.r - c.b < 0.12f;  // grey, where bricks are red
    };
    int tilted = 0, tilted_near_joint = 0, flat = 0, total = 0;
    glm::vec2 tilt_sum(0.0f);
    for (int y = 0; y < h; y += 2) {
        for (int x = 0; x < w; x += 2) {
            glm::vec3 n = normal.rgb(x, y) * 2.0f - 1.0f;
            EXPECT_NEAR(glm::length(n), 1.0f, 0.02f);
            EXPECT_GT(n.z, 0.0f);
            total++;
            tilt_sum += glm::vec2(n);
            if (n.z > 0.98f) flat++;
            if (n.z < 0.9f) {
                tilted++;
                bool near = false;
                for (int d = -8; d <= 8 && !near; d++)
                    near = is_mortar(x + d, y) || is_mortar(x, y + d);
                tilted_near_joint += near;
            }
        }
    }
    // Mostly flat brick faces; the steep slopes are the brick edges along the joints.
    EXPECT_GT(flat, total / 2);
    EXPECT_GT(tilted, total / 50);
    EXPECT_GT(tilted_near_joint, tilted * 95 / 100);
    // A repeating height field slopes up as much as down: the tilts cancel out.
    EXPECT_LT(glm::length(tilt_sum / (float)total), 0.02f);

    // Where a brick rises out of the joint, the normal leans back towards the
    // joint: left at a brick's left edge (x < 0), down at its bottom edge (y < 0).
    glm::vec2 rising(0.0f), falling(0.0f);
    for (int y = 0; y < h; y += 3) {
        for (int x = 0; x < w; x++) {
            bool here = is_mortar(x, y);
            if (here == is_mortar(x + 1, y)) continue;
            for (int d = -3; d <= 6; d++) {
                float nx = normal.rgb((x + d + w) % w, y).x * 2.0f - 1.0f;
                (here ? rising : falling).x += here ? nx : -nx;
            }
        }
    }
    for (int x = 0; x < w; x += 3) {
        for (int y = 0; y < h; y++) {
            bool here = is_mortar(x, y);
            if (here == is_mortar(x, y + 1)) continue;
            for (int d = -3; d <= 6; d++) {
                float ny = normal.rgb(x, (y + d + h) % h).y * 2.0f - 1.0f;
                (here ? rising : falling).y += here ? ny : -ny;
            }
        }
    }
    EXPECT_LT(rising.x, -10.0f);
    EXPECT_LT(rising.y, -10.0f);
}
