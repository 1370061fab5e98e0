// What a blobs frame computes, apart from the GL calls that send it: the cube
// field, the camera and mirror matrices and the house placements. Nothing here
// needs a GL context or a sync device, so tests and benchmarks call it directly.
#pragma once

#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

// The interleaved vertex of the cube buffer and the house buffer (36 bytes).
struct SceneVertex {
    float position[3];
    float normal[3];
    float texcoord[2];
    float glow;  // flash intensity of the cube's cell; 1.0 on house vertices
};
static_assert(sizeof(SceneVertex) == 36, "SceneVertex is nine tightly packed floats");

enum {
    BLOBS_GRID_SIZE = 20,                 // cells along each axis
    BLOBS_GRID_OFFSET = 10,               // cell index minus this is the grid coordinate
    BLOBS_CELL_COUNT = BLOBS_GRID_SIZE * BLOBS_GRID_SIZE * BLOBS_GRID_SIZE,
    BLOBS_CUBE_VERTEX_COUNT = 36,         // 12 triangles
    BLOBS_FIELD_VERTEX_COUNT = BLOBS_CELL_COUNT * BLOBS_CUBE_VERTEX_COUNT,
    BLOBS_BLOB_COUNT = 3,
    BLOBS_RANDOM_SEED = 666,              // reseeded every frame so the pattern stands still
    BLOBS_DRAWS_PER_CELL = 5,
    BLOBS_FIELD_RANDOM_DRAWS = BLOBS_CELL_COUNT * BLOBS_DRAWS_PER_CELL,
    BLOBS_BEAT_GROUPS = 4,
    BLOBS_RING_COUNT = 40,
    BLOBS_HOUSES_PER_RING = 9,
    BLOBS_HOUSE_COUNT = BLOBS_RING_COUNT * BLOBS_HOUSES_PER_RING,
};

// Bytes of one cube slot and of the whole field (10,368,000).
#define BLOBS_CUBE_BYTES ((size_t)BLOBS_CUBE_VERTEX_COUNT * sizeof(SceneVertex))
#define BLOBS_FIELD_BYTES ((size_t)BLOBS_CELL_COUNT * BLOBS_CUBE_BYTES)

// The 36 corners of a cube spanning -1..1, counter-clockwise seen from outside
// (glow is 0: a written cube takes its cell's glow).
extern const SceneVertex cube_template[BLOBS_CUBE_VERTEX_COUNT];

// The floor: two triangles in the plane y = 0 covering x and z from -1000 to
// 1000, counter-clockwise seen from above, three floats per vertex.
#define BLOBS_FLOOR_VERTEX_COUNT 6
extern const float floor_quad[BLOBS_FLOOR_VERTEX_COUNT * 3];

// Position of metaball k (0, 1 or 2) at path parameter t on its knot.
glm::vec3 blob_position(int k, float t);
// Writes one cube slot: the template scaled per axis, moved to centre, with the glow.
void write_cube(SceneVertex* destination, glm::vec3 centre, glm::vec3 scale, float glow);
// Slot of cell (ix, iy, iz) in the cube buffer.
int blobs_cell_slot(int ix, int iy, int iz);
// Which of the four groups of cells flashes at this row.
int blobs_beat_group(float row);
// Brightness of the flashing group: jumps to 1 on every even row, falls to 0 over two rows.
float blobs_flash_glow(float row);
// Reseeds the shared generator and writes all 8,000 cube slots of the field made
// by three metaballs at blob_positions with the given strength, at the row.
void blobs_fill_field(SceneVertex* vertices, const glm::vec3 blob_positions[BLOBS_BLOB_COUNT], float strength,
                      float row);

// Every matrix of one frame (column-major, GLM).
struct BlobsMatrices {
    glm::mat4 projection;           // P
    glm::mat4 camera;               // V: world to eye
    glm::mat4 camera_normal;        // N(V)
    glm::mat4 field;                // MV = V x F
    glm::mat4 field_normal;         // N(MV)
    glm::mat4 mirror_field;         // MVm = V x M x F
    glm::mat4 mirror_field_normal;  // N(MVm)
};

// The perspective of every 3D draw (field-of-view argument 90 taken as radians).
glm::mat4 blobs_projection(void);
// The camera: 25 units back from the rotation by the Euler angles (radians).
glm::mat4 blobs_camera(float rx, float ry, float rz);
// A model matrix mirrored in the plane y = 0 (negates entries [1][1] and [3][1]).
glm::mat4 blobs_mirror(const glm::mat4& model);
// The normal matrix of a modelview: the transpose of its inverse.
glm::mat4 blobs_normal_matrix(const glm::mat4& modelview);
// All matrices of a frame from the three camera rotations.
BlobsMatrices blobs_frame_matrices(float rx, float ry, float rz);

// Positions of the 360 houses, ring by ring, drawn from the shared generator
// where the field left it.
void blobs_place_houses(glm::vec3 positions[BLOBS_HOUSE_COUNT]);

// The house model's triangle soup interleaved as SceneVertex records with glow 1.
std::vector<SceneVertex> blobs_house_vertices(const std::vector<glm::vec3>& positions,
                                              const std::vector<glm::vec2>& texcoords,
                                              const std::vector<glm::vec3>& normals);
