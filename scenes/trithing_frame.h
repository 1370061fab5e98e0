// The trithing scene's per-frame computation, free of GL: camera, layer
// matrices, the outer shell's jitter and face normals, the particle cloud.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#define LAYER_COUNT 3
#define PARTICLE_COUNT 32000

// The row at which every particle passes its origin.
#define TRITHING_PARTICLE_PASS_ROW 320.0f
// Length of every particle's velocity: units per row.
#define TRITHING_PARTICLE_SPEED 0.5f
// Half the edge of the cube the particle origins are drawn from.
#define TRITHING_PARTICLE_SPREAD 4.0f
// Radians the object turns per row.
#define TRITHING_TURN_PER_ROW 0.025f
// Seed of the jitter draws, the same every frame so the jitter stands still.
#define TRITHING_JITTER_SEED 666u
// How much more the jitter pushes vertically than horizontally.
#define TRITHING_JITTER_VERTICAL 20.0f

// The interleaved vertex of every layer buffer.
struct LayerVertex {
    glm::vec3 position;
    glm::vec3 normal;
};

struct TrithingParticle {
    glm::vec3 origin;    // each component in [-4, 4]
    glm::vec3 velocity;  // displacement per row, length 0.5
    float time_offset;   // row offset of the motion; 0 for every particle
};

// One slot of the particle vertex array: the position, then 12 bytes never touched.
struct ParticleVertex {
    glm::vec3 position;
    float unused[3];
};

// One corner's jitter, fixed for the life of a build: the push direction with
// its vertical part already scaled (xyz) and the corner's random fraction (w).
typedef glm::vec4 CornerJitter;

static_assert(sizeof(LayerVertex) == 24, "layer vertices are six packed floats");
static_assert(sizeof(TrithingParticle) == 28, "particles are seven packed floats");
static_assert(sizeof(ParticleVertex) == 24, "the particle buffer has a 24-byte stride");

// Everything a frame sends to the GPU apart from the vertex data, from the row
// and the tracks' values at it.
struct TrithingFrame {
    float row;        // "bassRow"
    float light_up;   // "lightUp"
    glm::mat4 projection;
    glm::mat4 camera;         // "cameraTransform", and the particles' modelview
    glm::mat4 camera_normal;  // the particles' normalview
    glm::mat4 model[LAYER_COUNT];
    glm::mat4 modelview[LAYER_COUNT];
    glm::mat4 normalview[LAYER_COUNT];
    glm::vec4 color[LAYER_COUNT];
};

// The glow the layers are drawn with (none) and the particles' glow.
#define TRITHING_LAYER_GLOW glm::vec4(0.0f, 0.0f, 0.0f, 0.0f)
#define TRITHING_PARTICLE_GLOW glm::vec4(20.0f, 80.0f, 100.0f, 0.0f)

// The frame's matrices and colours; scale_values are the layers' scale tracks at the row.
TrithingFrame trithing_frame(float row, const float scale_values[LAYER_COUNT], float light_up);

// The perspective projection: fovy just under 120 degrees, 16:9, near 0.1, far 200.
glm::mat4 trithing_projection(void);
// The fixed camera: the world tipped 0.8 radians about X, then 0.5 down and 6 away.
glm::mat4 trithing_camera(void);
// The object's turn about the vertical axis at a row.
glm::mat4 trithing_turn(float row);
// A layer's model matrix: stretched by (track value + 1) vertically and kept centred.
glm::mat4 trithing_layer_model(const glm::mat4& turn, float scale_value);
// Transpose of the inverse; the zero matrix when the matrix has no finite inverse.
glm::mat4 trithing_normal_matrix(const glm::mat4& modelview);
// The grey level of layer j's "color": j / 7 + 0.5.
float trithing_layer_grey(int layer);

// Mean of the corner positions (not finite for zero corners).
glm::vec3 trithing_centroid(const LayerVertex* vertices, int32_t count);
// Reseeds the generator with the jitter seed and draws one fraction per corner in
// corner order, storing it with the corner's push direction. A corner at the
// centroid has no direction and gets no push.
void trithing_corner_jitter(const LayerVertex* source, int32_t count, glm::vec3 centroid, CornerJitter* jitter);
// Leaves the generator where the per-corner draws of a frame leave it.
void trithing_replay_jitter_draws(int32_t count);
// The displaced outer shell: every corner pushed along its direction by its
// fraction of strength, with the source normal copied as it stands.
void trithing_displace(const LayerVertex* source, const CornerJitter* jitter, int32_t count, float strength,
                       LayerVertex* destination);
// Rewrites every corner's normal with its triangle's face normal; a degenerate
// triangle keeps the normals it had.
void trithing_face_normals(LayerVertex* vertices, int32_t count);

// Draws a new particle cloud from the generator, six draws per particle.
void trithing_fill_particles(TrithingParticle* particles, int32_t count);
// Every particle's position at a row, into bytes 0-11 of its vertex slot.
void trithing_update_particles(const TrithingParticle* particles, int32_t count, float row,
                               ParticleVertex* vertices);
