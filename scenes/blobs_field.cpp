#include "scenes/blobs_field.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scenes/random.h"

// Metaball knots are scaled up from the unit knot by this much.
#define BLOBS_KNOT_SCALE 2.85f
// Cells are moved off the grid by up to this much along each axis.
#define BLOBS_JITTER 0.3
// A cell shows a cube only where its density reaches this.
#define BLOBS_MIN_DENSITY 0.2f
// Below this field magnitude the tenth power is certainly under BLOBS_MIN_DENSITY
// (0.85^10 = 0.197), so the power need not be taken.
#define BLOBS_FIELD_CUTOFF 0.85f
#define BLOBS_DENSITY_POWER 10.0f
// Cube half-edges run from 0.5 to 0.8 times the density.
#define BLOBS_SIZE_BASE 0.5f
#define BLOBS_SIZE_RANGE 0.3f
#define BLOBS_ROWS_PER_BEAT 4
#define BLOBS_BEAT_ROWS 16

#define BLOBS_FOV 90.0f  // handed to glm::perspective, which takes radians
#define BLOBS_ASPECT 1.7777778f
#define BLOBS_NEAR 0.1f
#define BLOBS_FAR 200.0f
#define BLOBS_CAMERA_DISTANCE 25.0f
#define BLOBS_FIELD_HEIGHT 11.0f

#define BLOBS_RING_STEP 6.5f
#define BLOBS_RING_START 30.0f
#define BLOBS_HOUSE_SPREAD 0.08888889f  // up to 0.8 of a house's ninth of the ring
#define BLOBS_PI 3.141592f

#define BLOBS_FLOOR_EXTENT 1000.0f

const float floor_quad[BLOBS_FLOOR_VERTEX_COUNT * 3] = {
    -BLOBS_FLOOR_EXTENT, 0, -BLOBS_FLOOR_EXTENT, -BLOBS_FLOOR_EXTENT, 0, BLOBS_FLOOR_EXTENT,
    BLOBS_FLOOR_EXTENT,  0, -BLOBS_FLOOR_EXTENT, BLOBS_FLOOR_EXTENT,  0, -BLOBS_FLOOR_EXTENT,
    -BLOBS_FLOOR_EXTENT, 0, BLOBS_FLOOR_EXTENT,  BLOBS_FLOOR_EXTENT,  0, BLOBS_FLOOR_EXTENT,
};

// What the field decides for one cell before its cube is written.
struct BlobsCell {
    glm::vec3 centre;
    float size;
    float glow;
};

static struct {
    BlobsCell cells[BLOBS_CELL_COUNT];  // one frame's cells, by slot
} _blobs_field;

const SceneVertex cube_template[BLOBS_CUBE_VERTEX_COUNT] = {
    // +z
    {{-1, -1, 1}, {0, 0, 1}, {0, 0}, 0},
    {{1, -1, 1}, {0, 0, 1}, {1, 0}, 0},
    {{-1, 1, 1}, {0, 0, 1}, {0, 1}, 0},
    {{1, -1, 1}, {0, 0, 1}, {1, 0}, 0},
    {{1, 1, 1}, {0, 0, 1}, {1, 1}, 0},
    {{-1, 1, 1}, {0, 0, 1}, {0, 1}, 0},
    // -z
    {{-1, -1, -1}, {0, 0, -1}, {0, 0}, 0},
    {{-1, 1, -1}, {0, 0, -1}, {0, 1}, 0},
    {{1, -1, -1}, {0, 0, -1}, {1, 0}, 0},
    {{1, -1, -1}, {0, 0, -1}, {1, 0}, 0},
    {{-1, 1, -1}, {0, 0, -1}, {0, 1}, 0},
    {{1, 1, -1}, {0, 0, -1}, {1, 1}, 0},
    // -x
    {{-1, -1, -1}, {-1, 0, 0}, {0, 0}, 0},
    {{-1, -1, 1}, {-1, 0, 0}, {0, 1}, 0},
    {{-1, 1, -1}, {-1, 0, 0}, {1, 0}, 0},
    {{-1, 1, -1}, {-1, 0, 0}, {1, 0}, 0},
    {{-1, -1, 1}, {-1, 0, 0}, {0, 1}, 0},
    {{-1, 1, 1}, {-1, 0, 0}, {1, 1}, 0},
    // +x
    {{1, -1, -1}, {1, 0, 0}, {0, 0}, 0},
    {{1, 1, -1}, {1, 0, 0}, {1, 0}, 0},
    {{1, -1, 1}, {1, 0, 0}, {0, 1}, 0},
    {{1, 1, -1}, {1, 0, 0}, {1, 0}, 0},
    {{1, 1, 1}, {1, 0, 0}, {1, 1}, 0},
    {{1, -1, 1}, {1, 0, 0}, {0, 1}, 0},
    // -y
    {{-1, -1, -1}, {0, -1, 0}, {0, 0}, 0},
    {{1, -1, -1}, {0, -1, 0}, {1, 0}, 0},
    {{-1, -1, 1}, {0, -1, 0}, {0, 1}, 0},
    {{1, -1, -1}, {0, -1, 0}, {1, 0}, 0},
    {{1, -1, 1}, {0, -1, 0}, {1, 1}, 0},
    {{-1, -1, 1}, {0, -1, 0}, {0, 1}, 0},
    // +y
    {{-1, 1, -1}, {0, 1, 0}, {0, 0}, 0},
    {{-1, 1, 1}, {0, 1, 0}, {0, 1}, 0},
    {{1, 1, -1}, {0, 1, 0}, {1, 0}, 0},
    {{1, 1, -1}, {0, 1, 0}, {1, 0}, 0},
    {{-1, 1, 1}, {0, 1, 0}, {0, 1}, 0},
    {{1, 1, 1}, {0, 1, 0}, {1, 1}, 0},
};


glm::vec3 blob_position(int k, float t) {
    float u = 2.0f * sinf(2.0f * t) + sinf(t);
    float v = 2.0f * cosf(2.0f * t) + cosf(t);
    float w = -sinf(3.0f * t);
    glm::vec3 p;
    if (k == 0) {
        p = glm::vec3(u, v, w);
    } else if (k == 1) {
        p = glm::vec3(w, u, v);
    } else {
        p = glm::vec3(v, w, u);
    }
    return glm::vec3(p.x * BLOBS_KNOT_SCALE, p.y * BLOBS_KNOT_SCALE, p.z * BLOBS_KNOT_SCALE);
}

void write_cube(SceneVertex* destination, glm::vec3 centre, glm::vec3 scale, float glow) {
    for (int i = 0; i < BLOBS_CUBE_VERTEX_COUNT; i++) {
        const SceneVertex& t = cube_template[i];
        SceneVertex& v = destination[i];
        v.position[0] = t.position[0] * scale.x + centre.x;
        v.position[1] = t.position[1] * scale.y + centre.y;
        v.position[2] = t.position[2] * scale.z + centre.z;
        v.normal[0] = t.normal[0];
        v.normal[1] = t.normal[1];
        v.normal[2] = t.normal[2];
        v.texcoord[0] = t.texcoord[0];
        v.texcoord[1] = t.texcoord[1];
        v.glow = glow;
    }
}

int blobs_cell_slot(int ix, int iy, int iz) { return ix + BLOBS_GRID_SIZE * iy + BLOBS_GRID_SIZE * BLOBS_GRID_SIZE * iz; }

int blobs_beat_group(float row) {
    int n = (int)row;
    return (int)floor((double)(n % BLOBS_BEAT_ROWS) * (1.0 / BLOBS_ROWS_PER_BEAT));
}

float blobs_flash_glow(float row) { return fmaxf(0.0f, 1.0f - (row * 0.5f - floorf(row * 0.5f))); }

// One jittered grid coordinate: the product and sum are taken in double on purpose.
static float blobs_jittered(int index, int r) {
    float j = (float)r / (float)RANDOM_MAX * 2.0f - 1.0f;
    return (float)((double)(index - BLOBS_GRID_OFFSET) + BLOBS_JITTER * (double)j);
}

// Density of the metaball field at p: the capped field to the tenth power, or 0 below the threshold.
static float blobs_density(glm::vec3 p, const glm::vec3 blob_positions[BLOBS_BLOB_COUNT], float strength) {
    // Without strength there is no field, also where a cell sits exactly on a
    // metaball (0 / 0 would otherwise make a full-size cube there).
    if (strength == 0.0f) return 0.0f;
    float field = 0.0f;
    for (int k = 0; k < BLOBS_BLOB_COUNT; k++) {
        glm::vec3 q = p + blob_positions[k];
        field += strength / sqrtf(q.x * q.x + q.y * q.y + q.z * q.z);
    }
    float capped = fminf(field, 1.0f);
    if (fabsf(capped) < BLOBS_FIELD_CUTOFF) return 0.0f;
    float density = powf(capped, BLOBS_DENSITY_POWER);
    return density < BLOBS_MIN_DENSITY ? 0.0f : density;
}

// Copies one cube slot to its place. The field is far larger than the caches
// and written once per frame, so it goes out with streaming stores that skip
// reading the destination into the cache first.
static inline void blobs_emit_slot(SceneVertex* destination, const SceneVertex* cube, bool aligned) {
#if defined(__SSE2__)
    if (aligned) {
        const __m128i* from = (const __m128i*)cube;
        __m128i* to = (__m128i*)destination;
        for (size_t i = 0; i < BLOBS_CUBE_BYTES / sizeof(__m128i); i++) _mm_stream_si128(to + i, _mm_load_si128(from + i));
        return;
    }
#endif
    (void)aligned;
    memcpy(destination, cube, BLOBS_CUBE_BYTES);
}

void blobs_fill_field(SceneVertex* vertices, const glm::vec3 blob_positions[BLOBS_BLOB_COUNT], float strength,
                      float row) {
    static_assert(BLOBS_CUBE_BYTES % 16 == 0, "cube slots keep 16-byte alignment");
    BlobsCell* cells = _blobs_field.cells;
    random_seed(BLOBS_RANDOM_SEED);
    const int group = blobs_beat_group(row);
    const float flash = blobs_flash_glow(row);

    // The generator fixes the visiting order (x outermost); the cells are kept by
    // slot so that the vertices can then be written front to back in one sweep.
    for (int ix = 0; ix < BLOBS_GRID_SIZE; ix++) {
        for (int iy = 0; iy < BLOBS_GRID_SIZE; iy++) {
            for (int iz = 0; iz < BLOBS_GRID_SIZE; iz++) {
                int r1 = random_next();
                int r2 = random_next();
                int r3 = random_next();
                int r4 = random_next();
                int r5 = random_next();
                glm::vec3 p(blobs_jittered(ix, r3), blobs_jittered(iy, r2), blobs_jittered(iz, r1));
                float density = blobs_density(p, blob_positions, strength);
                BlobsCell& cell = cells[blobs_cell_slot(ix, iy, iz)];
                cell.centre = p;
                cell.glow = (r4 % BLOBS_BEAT_GROUPS == group) ? flash : 0.0f;
                cell.size = ((float)r5 / (float)RANDOM_MAX * BLOBS_SIZE_RANGE + BLOBS_SIZE_BASE) * density;
            }
        }
    }

    alignas(64) SceneVertex cube[BLOBS_CUBE_VERTEX_COUNT];
    const bool aligned = ((uintptr_t)vertices % 16) == 0;
    for (int s = 0; s < BLOBS_CELL_COUNT; s++) {
        const BlobsCell& cell = cells[s];
        write_cube(cube, cell.centre, glm::vec3(cell.size), cell.glow);
        blobs_emit_slot(vertices + (size_t)s * BLOBS_CUBE_VERTEX_COUNT, cube, aligned);
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

glm::mat4 blobs_projection(void) { return glm::perspective(BLOBS_FOV, BLOBS_ASPECT, BLOBS_NEAR, BLOBS_FAR); }

glm::mat4 blobs_camera(float rx, float ry, float rz) {
    glm::quat q(glm::vec3(rx, ry, rz));
    glm::mat4 rotation(glm::mat3_cast(q));
    return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -BLOBS_CAMERA_DISTANCE)) * rotation;
}

glm::mat4 blobs_mirror(const glm::mat4& model) {
    glm::mat4 mirrored = model;
    mirrored[1][1] = -mirrored[1][1];
    mirrored[3][1] = -mirrored[3][1];
    return mirrored;
}

glm::mat4 blobs_normal_matrix(const glm::mat4& modelview) { return glm::transpose(glm::inverse(modelview)); }

BlobsMatrices blobs_frame_matrices(float rx, float ry, float rz) {
    BlobsMatrices m;
    glm::mat4 field_model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, BLOBS_FIELD_HEIGHT, 0.0f));
    m.projection = blobs_projection();
    m.camera = blobs_camera(rx, ry, rz);
    m.camera_normal = blobs_normal_matrix(m.camera);
    m.field = m.camera * field_model;
    m.field_normal = blobs_normal_matrix(m.field);
    m.mirror_field = m.camera * blobs_mirror(field_model);
    m.mirror_field_normal = blobs_normal_matrix(m.mirror_field);
    return m;
}

void blobs_place_houses(glm::vec3 positions[BLOBS_HOUSE_COUNT]) {
    for (int i = 0; i < BLOBS_RING_COUNT; i++) {
        int n = random_next();
        float radius = (float)i * BLOBS_RING_STEP + BLOBS_RING_START;
        float phase = (float)n / (float)RANDOM_MAX * 2.0f * BLOBS_PI;
        for (int j = 0; j < BLOBS_HOUSES_PER_RING; j++) {
            int r = random_next();
            float angle =
                ((float)r / (float)RANDOM_MAX * BLOBS_HOUSE_SPREAD + (float)j / (float)BLOBS_HOUSES_PER_RING + phase) *
                2.0f * BLOBS_PI;
            positions[i * BLOBS_HOUSES_PER_RING + j] = glm::vec3(sinf(angle) * radius, 0.0f, cosf(angle) * radius);
        }
    }
}

std::vector<SceneVertex> blobs_house_vertices(const std::vector<glm::vec3>& positions,
                                              const std::vector<glm::vec2>& texcoords,
                                              const std::vector<glm::vec3>& normals) {
    std::vector<SceneVertex> vertices(positions.size());
    for (size_t i = 0; i < positions.size(); i++) {
        SceneVertex& v = vertices[i];
        glm::vec3 n = i < normals.size() ? normals[i] : glm::vec3(0.0f);
        glm::vec2 t = i < texcoords.size() ? texcoords[i] : glm::vec2(0.0f);
        v.position[0] = positions[i].x;
        v.position[1] = positions[i].y;
        v.position[2] = positions[i].z;
        v.normal[0] = n.x;
        v.normal[1] = n.y;
        v.normal[2] = n.z;
        v.texcoord[0] = t.x;
        v.texcoord[1] = t.y;
        v.glow = 1.0f;
    }
    return vertices;
}
