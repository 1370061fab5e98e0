// The blobs scene's state and the steps of its build and of its frame, for the
// scene itself, its tests and its benchmarks. The director only needs scenes/blobs.h.
//
// Every step works on a BlobsScene: blobs_build makes one with the make steps
// in the order below, blobs_free undoes them with their partners, and a frame
// is the passes in the order below, each relying on the state the one before
// it left.
#pragma once

#include <glad/gl.h>

#include "scenes/blobs_field.h"
#include "sync/track.h"

// One metaball: its path parameter track and where it is this frame.
struct Blob {
    SyncTrack* track;
    glm::vec3 position;
};

struct BlobsScene {
    struct {
        GLuint blob;
        GLuint floor;
        GLuint house;
        GLuint blur;
        GLuint compose;
    } programs;
    // Where each program's inputs are, looked up once per build (-1: not used by the shaders).
    struct {
        GLint projection, modelview, normalview, texture;
        GLint vertex, normal, texcoords, glow;
    } blob_locations;
    struct {
        GLint projection, modelview, normalview, camera, texture;
        GLint vertex, normal, texcoords;
    } house_locations;
    struct {
        GLint projection, modelview, normalview, colour_texture, normal_texture;
        GLint vertex;
    } floor_locations;
    struct {
        GLint resolution, direction, texture;
    } blur_locations;
    struct {
        GLint scene_texture, glow_texture, floor_texture, camera_normal, row;
    } compose_locations;
    SceneVertex* cube_vertices;  // CPU staging of the cube field
    struct {
        GLuint cube;
        GLuint floor;
        GLuint house;
        GLsizei house_vertex_count;
    } buffers;
    struct {
        GLuint glow;
        GLuint brick_colour;
        GLuint brick_normal;
        GLuint house;
    } textures;
    struct {
        GLuint scene;  // colour attachment 0 of the scene framebuffer
        GLuint floor;  // colour attachment 1: the floor's second output
        GLuint blur;   // each vertical blur pass
        GLuint glow;   // each horizontal blur pass; the finished glow
    } targets;
    struct {
        GLuint scene;
        GLuint blur;
        GLuint glow;
    } framebuffers;
    struct {
        SyncTrack* rot_x;
        SyncTrack* rot_y;
        SyncTrack* rot_z;
        SyncTrack* radius;
    } tracks;
    Blob scene_blobs[BLOBS_BLOB_COUNT];
};

// The scene the module renders: all names 0 before blobs_build and after blobs_free.
BlobsScene* blobs_scene(void);

// The five programs, and where their inputs are.
void blobs_make_programs(BlobsScene* scene);
// Deletes the programs blobs_make_programs made.
void blobs_delete_programs(BlobsScene* scene);
// The cube field's staging array and buffer, the floor and the house model.
void blobs_make_buffers(BlobsScene* scene);
// Releases what blobs_make_buffers made.
void blobs_free_buffers(BlobsScene* scene);
// The scene's seven tracks, from the sync device (they stay with it).
void blobs_get_tracks(BlobsScene* scene);
// The cube tile, the brick colour and normal maps and the house atlas.
void blobs_load_textures(BlobsScene* scene);
// Deletes the textures blobs_load_textures made.
void blobs_free_textures(BlobsScene* scene);
// The float targets: scene and floor on one framebuffer, blur and glow on one each.
void blobs_make_targets(BlobsScene* scene);
// Deletes the targets and framebuffers blobs_make_targets made.
void blobs_free_targets(BlobsScene* scene);

// Binds and clears the scene framebuffer, sets depth and culling, and computes
// the frame's matrices from the camera tracks at the row.
BlobsMatrices blobs_begin_frame(BlobsScene* scene, float row);
// The cube field and its mirror image.
void blobs_draw_field(BlobsScene* scene, const BlobsMatrices& m, float row);
// The 360 houses and their mirror images (after the field: they share its random sequence).
void blobs_draw_houses(const BlobsScene* scene, const BlobsMatrices& m);
// The blended floor; leaves the depth test off.
void blobs_draw_floor(const BlobsScene* scene, const BlobsMatrices& m);
// Ten vertical and horizontal blur pass pairs into the glow target.
void blobs_blur(const BlobsScene* scene);
// Scene, glow and floor output composed into the window.
void blobs_compose(const BlobsScene* scene, const BlobsMatrices& m, float row);
