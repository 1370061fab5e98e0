#include "scenes/blobs_field.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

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

static struct {
    int draws[BLOBS_FIELD_RANDOM_DRAWS];  // one frame's random numbers, in visiting order
} _blobs_field;

constexpr SceneVertex cube_template[BLOBS_CUBE_VERTEX_COUNT] = {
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

// The three metaballs' positions, one per lane (lane 3 unused), for evaluating
// the three terms of the field side by side.
struct BlobsLanes {
#if defined(__SSE2__)
    __m128 x, y, z;
#endif
    const glm::vec3* positions;
};

// The three metaball positions laid out for four cells at a time.
static BlobsLanes blobs_lanes(const glm::vec3 positions[BLOBS_BLOB_COUNT]) {
    BlobsLanes lanes;
#if defined(__SSE2__)
    lanes.x = _mm_setr_ps(positions[0].x, positions[1].x, positions[2].x, 0.0f);
    lanes.y = _mm_setr_ps(positions[0].y, positions[1].y, positions[2].y, 0.0f);
    lanes.z = _mm_setr_ps(positions[0].z, positions[1].z, positions[2].z, 0.0f);
#endif
    lanes.positions = positions;
    return lanes;
}

// Density of the metaball field at p: the capped field to the tenth power, or 0 below the threshold.
static float blobs_density(glm::vec3 p, const BlobsLanes& blobs, float strength) {
    // Without strength there is no field, also where a cell sits exactly on a
    // metaball (0 / 0 would otherwise make a full-size cube there).
    if (strength == 0.0f) return 0.0f;
#if defined(__SSE2__)
    // The same operations as one term at a time (square roots and quotients are
    // exactly rounded either way); the terms are then added in order.
    __m128 qx = _mm_add_ps(_mm_set1_ps(p.x), blobs.x);
    __m128 qy = _mm_add_ps(_mm_set1_ps(p.y), blobs.y);
    __m128 qz = _mm_add_ps(_mm_set1_ps(p.z), blobs.z);
    __m128 squares = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)), _mm_mul_ps(qz, qz));
    alignas(16) float terms[4];
    _mm_store_ps(terms, _mm_div_ps(_mm_set1_ps(strength), _mm_sqrt_ps(squares)));
    float field = 0.0f;
    for (int k = 0; k < BLOBS_BLOB_COUNT; k++) field += terms[k];
#else
    float field = 0.0f;
    for (int k = 0; k < BLOBS_BLOB_COUNT; k++) {
        glm::vec3 q = p + blobs.positions[k];
        field += strength / sqrtf(q.x * q.x + q.y * q.y + q.z * q.z);
    }
#endif
    // fminf(field, 1) written out, NaN included, so that it needs no library call.
    float capped = field < 1.0f ? field : 1.0f;
    if (fabsf(capped) < BLOBS_FIELD_CUTOFF) return 0.0f;
    if (capped == 1.0f) return 1.0f;  // powf(1, y) is exactly 1
    float density = powf(capped, BLOBS_DENSITY_POWER);
    return density < BLOBS_MIN_DENSITY ? 0.0f : density;
}

// Which of the cube's eight corners a template vertex sits on: bit a set where
// coordinate a is +1 (every template coordinate is -1 or +1).
static constexpr int blobs_corner_of(int vertex) {
    return (cube_template[vertex].position[0] > 0.0f ? 1 : 0) | (cube_template[vertex].position[1] > 0.0f ? 2 : 0) |
           (cube_template[vertex].position[2] > 0.0f ? 4 : 0);
}

#if defined(__SSE2__)
// Writes template vertex I of a slot from the cube's corners: position and
// normal x, then normal y, z and texture coordinate, then the glow.
template <int I>
static inline void blobs_write_vertex(float* slot, const __m128 corners[8], float glow) {
    constexpr const SceneVertex& t = cube_template[I];
    float* out = slot + I * 9;
    _mm_storeu_ps(out, _mm_or_ps(corners[blobs_corner_of(I)], _mm_setr_ps(0.0f, 0.0f, 0.0f, t.normal[0])));
    _mm_storeu_ps(out + 4, _mm_setr_ps(t.normal[1], t.normal[2], t.texcoord[0], t.texcoord[1]));
    out[8] = glow;
}

// Writes all 36 template vertices of a slot, unrolled at compile time.
template <size_t... I>
static inline void blobs_write_vertices(float* slot, const __m128 corners[8], float glow, std::index_sequence<I...>) {
    (blobs_write_vertex<(int)I>(slot, corners, glow), ...);
}
#endif

// Writes one cube slot: the same bytes as write_cube with a uniform scale, each
// of the eight corners computed once as t * size + centre.
static inline void blobs_write_slot(SceneVertex* slot, glm::vec3 centre, float size, float glow) {
#if defined(__SSE2__)
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    __m128 s = _mm_set1_ps(size);
    __m128 c = _mm_setr_ps(centre.x, centre.y, centre.z, 0.0f);
    __m128 high = _mm_and_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f), s), c), xyz);
    __m128 low = _mm_and_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(-1.0f), s), c), xyz);
    // Lanes set where corner k lies on the + side: bit a of k for axis a.
    alignas(16) static const int32_t corner_masks[8][4] = {
        {0, 0, 0, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}, {-1, -1, 0, 0},
        {0, 0, -1, 0}, {-1, 0, -1, 0}, {0, -1, -1, 0}, {-1, -1, -1, 0},
    };
    __m128 corners[8];
    for (int k = 0; k < 8; k++) {
        __m128 mask = _mm_load_ps((const float*)corner_masks[k]);
        corners[k] = _mm_or_ps(_mm_and_ps(mask, high), _mm_andnot_ps(mask, low));
    }
    blobs_write_vertices(slot->position, corners, glow, std::make_index_sequence<BLOBS_CUBE_VERTEX_COUNT>());
#else
    write_cube(slot, centre, glm::vec3(size), glow);
#endif
}

void blobs_fill_field(SceneVertex* vertices, const glm::vec3 blob_positions[BLOBS_BLOB_COUNT], float strength,
                      float row) {
    const int group = blobs_beat_group(row);
    const float flash = blobs_flash_glow(row);
    const BlobsLanes blobs = blobs_lanes(blob_positions);

    // The generator hands out its numbers in visiting order, x outermost. They
    // are drawn up front so that the cells can then be taken in slot order
    // (x innermost), writing the array front to back in one sweep.
    int* draws = _blobs_field.draws;
    random_seed(BLOBS_RANDOM_SEED);
    random_fill(draws, BLOBS_FIELD_RANDOM_DRAWS);

    SceneVertex* slot = vertices;
    for (int iz = 0; iz < BLOBS_GRID_SIZE; iz++) {
        for (int iy = 0; iy < BLOBS_GRID_SIZE; iy++) {
            for (int ix = 0; ix < BLOBS_GRID_SIZE; ix++) {
                const int* r = draws + ((ix * BLOBS_GRID_SIZE + iy) * BLOBS_GRID_SIZE + iz) * BLOBS_DRAWS_PER_CELL;
                // r[0] jitters z, r[1] y, r[2] x; r[3] picks the flash group; r[4] the size.
                glm::vec3 p(blobs_jittered(ix, r[2]), blobs_jittered(iy, r[1]), blobs_jittered(iz, r[0]));
                float density = blobs_density(p, blobs, strength);
                float glow = (r[3] % BLOBS_BEAT_GROUPS == group) ? flash : 0.0f;
                float size = ((float)r[4] / (float)RANDOM_MAX * BLOBS_SIZE_RANGE + BLOBS_SIZE_BASE) * density;
                blobs_write_slot(slot, p, size, glow);
                slot += BLOBS_CUBE_VERTEX_COUNT;
            }
        }
    }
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
