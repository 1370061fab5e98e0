// The trithing scene's state and the steps of its build, for the scene itself,
// its tests and its benchmarks. The director only needs scenes/trithing.h.
#pragma once

#include <glad/gl.h>

#include <cstdint>

#include <glm/glm.hpp>

#include "scenes/trithing_frame.h"
#include "sync/track.h"

struct TrithingLayer {
    LayerVertex* vertices;  // the triangle soup as read; the outer layer's normals are rewritten
    glm::vec3 centroid;     // mean of all corner positions
    GLuint buffer;          // vertex_count LayerVertex records
    int32_t vertex_count;   // three per triangle
    glm::mat4 model;
    SyncTrack* scale_track;
    SyncTrack* displace_track;  // the outer layer's jitter strength; null for the others
};

struct TrithingScene {
    TrithingLayer layers[LAYER_COUNT];  // outer, middle, inner
    LayerVertex* displaced_vertices;    // the outer layer as uploaded each frame
    CornerJitter* corner_jitter;        // the outer layer's per-corner draws, the same every frame
    bool face_normals_written;          // the outer layer's normals are its face normals by now
    TrithingParticle* particles;
    ParticleVertex* particle_vertices;
    GLuint particle_buffer;
    GLuint background_program;
    GLuint shade_program;
    GLuint particle_program;
    GLuint depth_compose_program;
    GLuint trithing_framebuffer;  // color_target at attachment 0, depth_target at 1
    GLuint color_target;          // receives "outColor"
    GLuint depth_target;          // receives "outDepth"
};

#define TRITHING_MODEL_OUTER "models/trithing_hightri.obj"
#define TRITHING_MODEL_MIDDLE "models/trithing_innerA.obj"
#define TRITHING_MODEL_INNER "models/trithing_innerB.obj"

// One model file as a layer with its vertex buffer (left bound), without tracks.
TrithingLayer load_layer(const char* path, GLenum usage);

// The scene as it stands: empty before trithing_build and after trithing_free.
const TrithingScene* trithing_scene(void);
// Renders one frame at a given row (trithing_render reads the row from the music).
void trithing_render_row(float row);
// The "trithing:lightUp" track once the first frame of the run has fetched it.
SyncTrack* trithing_light_up_track(void);
// Drops the "trithing:lightUp" pointer so the next frame fetches the track again.
// Only for a caller that destroyed the sync device the track belonged to.
void trithing_forget_light_up_track(void);

// The steps trithing_build takes, each undone by its partner (benchmarks time them apart).
void trithing_make_programs(TrithingScene* scene);
void trithing_delete_programs(TrithingScene* scene);
// The colour and depth targets on one framebuffer, which is left bound.
void trithing_make_targets(TrithingScene* scene);
void trithing_free_targets(TrithingScene* scene);
void trithing_load_layers(TrithingScene* scene);
void trithing_free_layers(TrithingScene* scene);
void trithing_make_particles(TrithingScene* scene);
void trithing_free_particles(TrithingScene* scene);
