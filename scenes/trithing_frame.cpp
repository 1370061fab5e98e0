/*
 * Computes a frame's numbers on the CPU: matrices and greys from the row and track values, the
 * jittered outer shell, and particle positions. Apart from the arrays passed in, the functions
 * share only the state of the random generator. The shell goes from the centroid to the per-corner
 * jitter to the displaced copy. The jitter functions reseed the generator, so a particle cloud
 * filled after them depends on how many corners were drawn.
 */
#include "scenes/trithing_frame.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "scenes/random.h"

// A hair under 120 degrees (the float 0x40060A8B), and 16:9 as a float.
#define TRITHING_FOVY 2.0943935f
#define TRITHING_ASPECT 1.7777778f
#define TRITHING_NEAR 0.1f
#define TRITHING_FAR 200.0f
#define TRITHING_CAMERA_TILT 0.8f
#define TRITHING_CAMERA_OFFSET glm::vec3(0.0f, -0.5f, -6.0f)

// One draw of the generator as a fraction in [0, 1].
static float trithing_fraction(void) { return (float)random_next() / (float)RANDOM_MAX; }

// True when all three components are finite numbers.
static bool trithing_is_finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

glm::mat4 trithing_projection(void) {
    return glm::perspective(TRITHING_FOVY, TRITHING_ASPECT, TRITHING_NEAR, TRITHING_FAR);
}

glm::mat4 trithing_camera(void) {
    float c = cosf(TRITHING_CAMERA_TILT), s = sinf(TRITHING_CAMERA_TILT);
    // glm takes columns, so each line of text here is one column: up (0, 1, 0) becomes about (0,
    // 0.70, 0.72).
    glm::mat4 tilt(1.0f, 0.0f, 0.0f, 0.0f,  //
                   0.0f, c, s, 0.0f,         //
                   0.0f, -s, c, 0.0f,        //
                   0.0f, 0.0f, 0.0f, 1.0f);
    // The tilt applies first, so the offset is along the camera's axes, not the tipped world's.
    return glm::translate(glm::mat4(1.0f), TRITHING_CAMERA_OFFSET) * tilt;
}

// The angle comes straight from the row, so jumping to any row gives the same pose as playing up
// to it. A full turn takes about 251 rows.
glm::mat4 trithing_turn(float row) {
    float angle = row * TRITHING_TURN_PER_ROW;
    float c = cosf(angle), s = sinf(angle);
    return glm::mat4(c, 0.0f, -s, 0.0f,    //
                     0.0f, 1.0f, 0.0f, 0.0f,  //
                     s, 0.0f, c, 0.0f,        //
                     0.0f, 0.0f, 0.0f, 1.0f);
}

// A track value of 0 keeps the height and spans y -0.5 to 0.5; 1 doubles it to -1 to 1; -1
// flattens the layer. The turn must stay leftmost so that stretch and shift act along the model's
// own axis.
glm::mat4 trithing_layer_model(const glm::mat4& turn, float scale_value) {
    float s = scale_value + 1.0f;
    // The models stand on y = 0 and are one unit tall, so this keeps them centred.
    glm::mat4 shift = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.5f * s, 0.0f));
    glm::mat4 stretch = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, s, 1.0f));
    return turn * shift * stretch;
}

// The inverse transpose keeps normals perpendicular under the uneven stretch, but not at unit
// length.
glm::mat4 trithing_normal_matrix(const glm::mat4& modelview) {
    glm::mat4 normal = glm::transpose(glm::inverse(modelview));
    // A layer flattened to a sheet has no inverse: it is lit by nothing rather
    // than by infinities.
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            if (!std::isfinite(normal[c][r])) return glm::mat4(0.0f);
    return normal;
}

// Layers 0, 1 and 2 get about 0.50, 0.64 and 0.79.
float trithing_layer_grey(int layer) { return (float)layer / 7.0f + 0.5f; }

TrithingFrame trithing_frame(float row, const float scale_values[LAYER_COUNT], float light_up) {
    TrithingFrame frame;
    frame.row = row;
    frame.light_up = light_up;
    frame.projection = trithing_projection();
    frame.camera = trithing_camera();
    frame.camera_normal = trithing_normal_matrix(frame.camera);
    glm::mat4 turn = trithing_turn(row);
    for (int j = 0; j < LAYER_COUNT; j++) {
        frame.model[j] = trithing_layer_model(turn, scale_values[j]);
        frame.modelview[j] = frame.camera * frame.model[j];
        frame.normalview[j] = trithing_normal_matrix(frame.modelview[j]);
        float g = trithing_layer_grey(j);
        frame.color[j] = glm::vec4(g, g, g, 1.0f);
    }
    return frame;
}

glm::vec3 trithing_centroid(const LayerVertex* vertices, int32_t count) {
    glm::vec3 sum(0.0f);
    for (int32_t i = 0; i < count; i++) sum += vertices[i].position;
    return sum / (float)count;
}

void trithing_corner_jitter(const LayerVertex* source, int32_t count, glm::vec3 centroid, CornerJitter* jitter) {
    random_seed(TRITHING_JITTER_SEED);
    for (int32_t i = 0; i < count; i++) {
        glm::vec3 delta = source[i].position - centroid;
        float length = sqrtf(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
        // Drawn even for a corner that gets no push, so the number of draws equals count, as
        // trithing_replay_jitter_draws assumes.
        float r = trithing_fraction();
        // The vertical factor comes after normalizing, so the result is not a unit vector: delta
        // (3, 4, 0) gives (0.6, 16, 0).
        glm::vec3 direction(delta.x / length, delta.y / length * TRITHING_JITTER_VERTICAL, delta.z / length);
        if (!trithing_is_finite(direction)) direction = glm::vec3(0.0f);
        jitter[i] = CornerJitter(direction, r);
    }
}

void trithing_replay_jitter_draws(int32_t count) {
    random_seed(TRITHING_JITTER_SEED);
    // The guard keeps a negative count from turning into a huge unsigned skip.
    if (count > 0) random_skip((unsigned long)count);
}

void trithing_displace(const LayerVertex* source, const CornerJitter* jitter, int32_t count, float strength,
                       LayerVertex* destination) {
    // Offsets start from the source each time, so with a separate destination they do not build up
    // over frames. Jitter (0.6, 16, 0) with fraction 0.5 and strength 0.1 moves a corner by (0.03,
    // 0.8, 0).
    for (int32_t i = 0; i < count; i++) {
        const glm::vec3 p = source[i].position;
        const CornerJitter j = jitter[i];
        destination[i].position =
            glm::vec3(p.x + j.w * (j.x * strength), p.y + j.w * (j.y * strength), p.z + j.w * (j.z * strength));
        destination[i].normal = source[i].normal;
    }
}

void trithing_face_normals(LayerVertex* vertices, int32_t count) {
    // Corners left over after the last whole triangle are untouched: with count 7, the seventh
    // keeps its normal.
    for (int32_t t = 0; 3 * t + 2 < count; t++) {
        LayerVertex* corner = vertices + 3 * t;
        glm::vec3 e1 = glm::normalize(corner[1].position - corner[0].position);
        glm::vec3 e2 = glm::normalize(corner[2].position - corner[0].position);
        glm::vec3 n = glm::normalize(glm::cross(e1, e2));
        // A zero-length edge or a zero cross product normalizes to NaN.
        if (!trithing_is_finite(n)) continue;
        corner[0].normal = n;
        corner[1].normal = n;
        corner[2].normal = n;
    }
}

void trithing_fill_particles(TrithingParticle* particles, int32_t count) {
    for (int32_t k = 0; k < count; k++) {
        TrithingParticle& p = particles[k];
        // Each component takes its own draw, so reordering these statements changes the cloud. A
        // fraction of 0.25 gives -2.
        p.origin.x = (trithing_fraction() * 2.0f - 1.0f) * TRITHING_PARTICLE_SPREAD;
        p.origin.y = (trithing_fraction() * 2.0f - 1.0f) * TRITHING_PARTICLE_SPREAD;
        p.origin.z = (trithing_fraction() * 2.0f - 1.0f) * TRITHING_PARTICLE_SPREAD;
        p.velocity.x = trithing_fraction() * 2.0f - 1.0f;
        p.velocity.y = trithing_fraction() * 2.0f - 1.0f;
        p.velocity.z = trithing_fraction() * 2.0f - 1.0f;
        p.time_offset = 0.0f;
        // Never zero: 32767 is odd, so no draw maps to exactly 0.5.
        p.velocity = p.velocity / glm::length(p.velocity) * TRITHING_PARTICLE_SPEED;
    }
}

void trithing_update_particles(const TrithingParticle* particles, int32_t count, float row,
                               ParticleVertex* vertices) {
    for (int32_t k = 0; k < count; k++) {
        const TrithingParticle& p = particles[k];
        // Negative before the pass row: at row 300 tau is -20, which puts the particle 10 units
        // behind its origin, and at 340 it is 10 units past.
        float tau = (row - p.time_offset) - TRITHING_PARTICLE_PASS_ROW;
        vertices[k].position = p.origin + p.velocity * tau;
    }
}
