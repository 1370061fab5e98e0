// The trithing scene's state and the steps of its build and of its frame, for
// the scene itself, its tests and its benchmarks. The director only needs
// scenes/trithing.h.
//
// Every step works on a TrithingScene: trithing_build makes one with the make
// steps in the order below, trithing_free undoes them with their partners, and
// a frame is the passes in the order below.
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
    struct {
        GLuint background;
        GLuint shade;
        GLuint particle;
        GLuint compose;
    } programs;
    // Where each program's inputs are, looked up once per build (-1: not used by the shaders).
    struct {
        GLint row, light_up;
    } background_locations;
    struct {
        GLint projection, modelview, normalview, camera, color, glow;
        GLint vertex, normal;
    } shade_locations;
    struct {
        GLint projection, modelview, normalview, glow;
        GLint vertex;
    } particle_locations;
    struct {
        GLint color_texture, depth_texture;
    } compose_locations;
    struct {
        GLuint color;  // receives "outColor"
        GLuint depth;  // receives "outDepth"
    } targets;
    GLuint framebuffer;  // targets.color at attachment 0, targets.depth at 1
};

#define TRITHING_MODEL_OUTER "models/trithing_hightri.obj"
#define TRITHING_MODEL_MIDDLE "models/trithing_innerA.obj"
#define TRITHING_MODEL_INNER "models/trithing_innerB.obj"

// One model file as a layer with its vertex buffer (left bound), without tracks.
TrithingLayer load_layer(const char* path, GLenum usage);

// The scene the module renders: empty before trithing_build and after trithing_free.
TrithingScene* trithing_scene(void);
// The "trithing:lightUp" track once the first frame of the run has fetched it.
SyncTrack* trithing_light_up_track(void);
// Drops the "trithing:lightUp" pointer so the next frame fetches the track again.
// Only for a caller that destroyed the sync device the track belonged to.
void trithing_forget_light_up_track(void);

// The four programs, and where their inputs are.
void trithing_make_programs(TrithingScene* scene);
// Deletes the programs trithing_make_programs made.
void trithing_delete_programs(TrithingScene* scene);
// The three layers with their vertex buffers and tracks, and the outer layer's per-frame arrays.
void trithing_load_layers(TrithingScene* scene);
// Releases the layers and arrays trithing_load_layers made (the tracks stay with the device).
void trithing_free_layers(TrithingScene* scene);
// A new particle cloud, drawn from where the generator stands, and its buffer.
void trithing_make_particles(TrithingScene* scene);
// Releases the cloud and its buffer.
void trithing_free_particles(TrithingScene* scene);
// The colour and depth targets on one framebuffer, which is left bound.
void trithing_make_targets(TrithingScene* scene);
// Deletes the targets and the framebuffer trithing_make_targets made.
void trithing_free_targets(TrithingScene* scene);

// The frame's matrices and colours from the tracks at the row.
TrithingFrame trithing_begin_frame(TrithingScene* scene, float row);
// Binds and clears the scene's targets and draws the background into them.
void trithing_draw_background(const TrithingScene* scene, const TrithingFrame& frame);
// The outer layer shattered by its jitter at the row, uploaded.
void trithing_upload_outer(TrithingScene* scene, float row);
// The three layers.
void trithing_draw_layers(const TrithingScene* scene, const TrithingFrame& frame);
// The particle cloud at the row.
void trithing_draw_particles(TrithingScene* scene, const TrithingFrame& frame);
// Colour and depth composed into the window.
void trithing_compose(const TrithingScene* scene);
