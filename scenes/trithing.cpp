// The trithing scene: three nested meshes stretched by tracks, the outer one
// shattered by a jitter, a drifting point cloud and a depth-aware composition.
// What a frame computes lives in trithing_frame.cpp; this file is its GL calls.
#include "scenes/trithing.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/asset_load.h"
#include "assets/obj.h"
#include "assets/shader.h"
#include "music/row_clock.h"
#include "scenes/trithing_steps.h"
#include "sync/device.h"

#define TRITHING_CLEAR_COLOR 0.1f, 0.0f, 0.1f, 1.0f
#define TRITHING_POINT_SIZE 5.0f
#define TRITHING_SHADER_COMPOSE "shaders/trithing_compose.frag.glsl"
#define TRITHING_SHADER_BACKGROUND "shaders/trithing_background.frag.glsl"
#define TRITHING_SHADER_TRANSFORM "shaders/trithing_transform.vert.glsl"
#define TRITHING_SHADER_SHADE "shaders/trithing_shade.frag.glsl"
#define TRITHING_SHADER_PARTICLES "shaders/trithing_shade_particles.frag.glsl"

const char* const TRITHING_FILES[TRITHING_FILE_COUNT] = {
    TRITHING_SHADER_COMPOSE, TRITHING_SHADER_BACKGROUND, TRITHING_SHADER_TRANSFORM, TRITHING_SHADER_SHADE,
    TRITHING_SHADER_PARTICLES, TRITHING_MODEL_OUTER,     TRITHING_MODEL_MIDDLE,     TRITHING_MODEL_INNER,
};

// The scene's tracks, in the order they are registered: the layers' with the
// layers, the light's on the first frame of the run.
enum {
    TRITHING_TRACK_SCALE_OUTER,
    // Named "inner" although it shatters the outer layer; the name is what the tracks are saved under.
    TRITHING_TRACK_DISPLACE,
    TRITHING_TRACK_SCALE_MIDDLE,
    TRITHING_TRACK_SCALE_INNER,
    TRITHING_TRACK_LIGHT_UP,
    TRITHING_TRACK_COUNT,
};
static const char* const TRITHING_TRACK_NAMES[TRITHING_TRACK_COUNT] = {
    "trithing:scale.outer", "trithing:displace.inner", "trithing:scale.middle", "trithing:scale.inner",
    "trithing:lightUp",
};

static const char* const TRITHING_OUTPUTS[2] = {"outColor", "outDepth"};
static const GLenum TRITHING_DRAW_BUFFERS[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};

// The scene as it is before any build: no arrays or names, identity models.
static TrithingScene trithing_empty_scene(void) {
    TrithingScene scene;
    memset(&scene, 0, sizeof scene);
    for (TrithingLayer& layer : scene.layers) layer.model = glm::mat4(1.0f);
    return scene;
}

static struct {
    TrithingScene scene;
    // Fetched by the first frame of the run and kept across frees and builds:
    // the sync device owns it to the end of the run.
    SyncTrack* light_up_track;
} _trithing = {trithing_empty_scene(), nullptr};

TrithingLayer load_layer(const char* path, GLenum usage) {
    std::vector<glm::vec3> positions, normals;
    std::vector<glm::vec2> texcoords;
    // A failed read leaves the arrays empty, which makes an empty layer.
    read_obj(path, positions, texcoords, normals);
    TrithingLayer layer;
    memset(&layer, 0, sizeof layer);
    layer.vertex_count = (int32_t)positions.size();
    layer.vertices = (LayerVertex*)malloc((size_t)layer.vertex_count * sizeof(LayerVertex));
    for (int32_t i = 0; i < layer.vertex_count; i++) layer.vertices[i] = LayerVertex{positions[i], normals[i]};
    layer.centroid = trithing_centroid(layer.vertices, layer.vertex_count);
    layer.buffer = make_array_buffer(layer.vertices, (size_t)layer.vertex_count * sizeof(LayerVertex), usage);
    layer.model = glm::mat4(1.0f);
    return layer;
}

void trithing_make_programs(TrithingScene* scene) {
    // The vertex shader is attached first in each.
    scene->programs.compose = make_fullscreen_program(TRITHING_SHADER_COMPOSE);
    scene->programs.background = make_fullscreen_program(TRITHING_SHADER_BACKGROUND, TRITHING_OUTPUTS);
    scene->programs.shade = link_program_files(TRITHING_SHADER_TRANSFORM, TRITHING_SHADER_SHADE, TRITHING_OUTPUTS);
    scene->programs.particle =
        link_program_files(TRITHING_SHADER_TRANSFORM, TRITHING_SHADER_PARTICLES, TRITHING_OUTPUTS);

    GLuint background = scene->programs.background;
    scene->background_locations.row = glGetUniformLocation(background, "bassRow");
    scene->background_locations.light_up = glGetUniformLocation(background, "lightUp");

    GLuint shade = scene->programs.shade;
    scene->shade_locations.projection = glGetUniformLocation(shade, "projection");
    scene->shade_locations.modelview = glGetUniformLocation(shade, "modelview");
    scene->shade_locations.normalview = glGetUniformLocation(shade, "normalview");
    scene->shade_locations.camera = glGetUniformLocation(shade, "cameraTransform");
    scene->shade_locations.color = glGetUniformLocation(shade, "color");
    scene->shade_locations.glow = glGetUniformLocation(shade, "colorGlow");
    scene->shade_locations.vertex = glGetAttribLocation(shade, "vertexIn");
    scene->shade_locations.normal = glGetAttribLocation(shade, "normalIn");

    GLuint particle = scene->programs.particle;
    scene->particle_locations.projection = glGetUniformLocation(particle, "projection");
    scene->particle_locations.modelview = glGetUniformLocation(particle, "modelview");
    scene->particle_locations.normalview = glGetUniformLocation(particle, "normalview");
    scene->particle_locations.glow = glGetUniformLocation(particle, "colorGlow");
    scene->particle_locations.vertex = glGetAttribLocation(particle, "vertexIn");

    GLuint compose = scene->programs.compose;
    scene->compose_locations.color_texture = glGetUniformLocation(compose, "baseTex");
    scene->compose_locations.depth_texture = glGetUniformLocation(compose, "depthTex");
}

void trithing_delete_programs(TrithingScene* scene) {
    // A program that is still current would outlive its deletion.
    glUseProgram(0);
    glDeleteProgram(scene->programs.background);
    glDeleteProgram(scene->programs.compose);
    glDeleteProgram(scene->programs.shade);
    glDeleteProgram(scene->programs.particle);
    memset(&scene->programs, 0, sizeof scene->programs);
}

void trithing_make_targets(TrithingScene* scene) {
    scene->targets.color = make_float_target();
    scene->framebuffer = make_target_framebuffer(scene->targets.color);
    scene->targets.depth = make_float_target();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, scene->targets.depth, 0);
}

void trithing_free_targets(TrithingScene* scene) {
    free_target_framebuffer(scene->framebuffer);
    glDeleteTextures(1, &scene->targets.color);
    glDeleteTextures(1, &scene->targets.depth);
    scene->framebuffer = 0;
    memset(&scene->targets, 0, sizeof scene->targets);
}

void trithing_load_layers(TrithingScene* scene) {
    TrithingLayer& outer = scene->layers[0];
    outer = load_layer(TRITHING_MODEL_OUTER, GL_DYNAMIC_DRAW);
    outer.scale_track = device_get_track(TRITHING_TRACK_NAMES[TRITHING_TRACK_SCALE_OUTER]);
    outer.displace_track = device_get_track(TRITHING_TRACK_NAMES[TRITHING_TRACK_DISPLACE]);
    scene->displaced_vertices = (LayerVertex*)malloc((size_t)outer.vertex_count * sizeof(LayerVertex));
    scene->corner_jitter = (CornerJitter*)malloc((size_t)outer.vertex_count * sizeof(CornerJitter));
    scene->face_normals_written = false;
    scene->layers[1] = load_layer(TRITHING_MODEL_MIDDLE, GL_STATIC_DRAW);
    scene->layers[1].scale_track = device_get_track(TRITHING_TRACK_NAMES[TRITHING_TRACK_SCALE_MIDDLE]);
    scene->layers[2] = load_layer(TRITHING_MODEL_INNER, GL_STATIC_DRAW);
    scene->layers[2].scale_track = device_get_track(TRITHING_TRACK_NAMES[TRITHING_TRACK_SCALE_INNER]);
}

void trithing_free_layers(TrithingScene* scene) {
    for (TrithingLayer& layer : scene->layers) {
        free(layer.vertices);
        glDeleteBuffers(1, &layer.buffer);
        layer = trithing_empty_scene().layers[0];
    }
    free(scene->displaced_vertices);
    free(scene->corner_jitter);
    scene->displaced_vertices = nullptr;
    scene->corner_jitter = nullptr;
    scene->face_normals_written = false;
}

void trithing_make_particles(TrithingScene* scene) {
    scene->particle_vertices = (ParticleVertex*)malloc(PARTICLE_COUNT * sizeof(ParticleVertex));
    scene->particles = (TrithingParticle*)malloc(PARTICLE_COUNT * sizeof(TrithingParticle));
    // Not reseeded: every build draws a new cloud from where the sequence stands.
    trithing_fill_particles(scene->particles, PARTICLE_COUNT);
    scene->particle_buffer =
        make_array_buffer(scene->particle_vertices, PARTICLE_COUNT * sizeof(ParticleVertex), GL_DYNAMIC_DRAW);
}

void trithing_free_particles(TrithingScene* scene) {
    glDeleteBuffers(1, &scene->particle_buffer);
    free(scene->particle_vertices);
    free(scene->particles);
    scene->particle_buffer = 0;
    scene->particle_vertices = nullptr;
    scene->particles = nullptr;
}

// Builds what the scene's files make into the record, and its cloud: all but the render targets.
static void trithing_build_from_files(TrithingScene* scene) {
    glClearColor(TRITHING_CLEAR_COLOR);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    trithing_make_programs(scene);
    trithing_load_layers(scene);
    trithing_make_particles(scene);
    // The jitter draws come after the cloud's, so the cloud continues the
    // sequence where earlier frames left it, and the draws leave the generator
    // where every frame of this scene leaves it.
    TrithingLayer& outer = scene->layers[0];
    trithing_corner_jitter(outer.vertices, outer.vertex_count, outer.centroid, scene->corner_jitter);
}

// Releases what a build made in the record (the targets, when it holds them).
static void trithing_free_scene(TrithingScene* scene) {
    trithing_free_layers(scene);
    trithing_free_particles(scene);
    trithing_delete_programs(scene);
    trithing_free_targets(scene);
}

void trithing_build(void) {
    trithing_build_from_files(&_trithing.scene);
    trithing_make_targets(&_trithing.scene);
}

void trithing_free(void) { trithing_free_scene(&_trithing.scene); }

bool trithing_reload(void) {
    // Built beside the scene in use, which keeps drawing if the new one cannot be had.
    TrithingScene fresh = trithing_empty_scene();
    AssetReload reload = asset_reload_begin();
    trithing_build_from_files(&fresh);
    if (!asset_reload_end(reload)) {
        trithing_free_scene(&fresh);
        return false;
    }
    // No file shapes the targets (and every frame draws them whole), so the
    // new scene takes over those of the old one rather than making its own.
    TrithingScene* old = &_trithing.scene;
    if (old->framebuffer != 0) {
        fresh.targets = old->targets;
        fresh.framebuffer = old->framebuffer;
        memset(&old->targets, 0, sizeof old->targets);
        old->framebuffer = 0;
    } else {
        trithing_make_targets(&fresh);
    }
    trithing_free_scene(old);
    *old = fresh;
    return true;
}

TrithingScene* trithing_scene(void) { return &_trithing.scene; }

SyncTrack* trithing_light_up_track(void) { return _trithing.light_up_track; }

void trithing_forget_light_up_track(void) { _trithing.light_up_track = nullptr; }

// Binds no texture on units 0 and 1, leaving unit 1 active.
static void trithing_unbind_textures(void) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TrithingFrame trithing_begin_frame(TrithingScene* scene, float row) {
    if (!_trithing.light_up_track)
        _trithing.light_up_track = device_get_track(TRITHING_TRACK_NAMES[TRITHING_TRACK_LIGHT_UP]);
    float scale_values[LAYER_COUNT];
    for (int j = 0; j < LAYER_COUNT; j++)
        scale_values[j] = (float)track_value_at(scene->layers[j].scale_track, (double)row);
    float light_up = (float)track_value_at(_trithing.light_up_track, (double)row);
    TrithingFrame frame = trithing_frame(row, scale_values, light_up);
    for (int j = 0; j < LAYER_COUNT; j++) scene->layers[j].model = frame.model[j];
    return frame;
}

void trithing_draw_background(const TrithingScene* scene, const TrithingFrame& frame) {
    // Neither target may be bound for sampling while it is drawn into.
    trithing_unbind_textures();
    glBindFramebuffer(GL_FRAMEBUFFER, scene->framebuffer);
    glDrawBuffers(2, TRITHING_DRAW_BUFFERS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);

    glUseProgram(scene->programs.background);
    glUniform1f(scene->background_locations.row, frame.row);
    glUniform1f(scene->background_locations.light_up, frame.light_up);
    draw_fullscreen_quad(scene->programs.background);
}

void trithing_upload_outer(TrithingScene* scene, float row) {
    TrithingLayer& outer = scene->layers[0];
    float strength = (float)track_value_at(outer.displace_track, (double)row);
    trithing_replay_jitter_draws(outer.vertex_count);
    trithing_displace(outer.vertices, scene->corner_jitter, outer.vertex_count, strength, scene->displaced_vertices);
    // The positions never change, so the face normals need writing only once;
    // the copy above took the file's normals on the first frame.
    if (!scene->face_normals_written) {
        trithing_face_normals(outer.vertices, outer.vertex_count);
        scene->face_normals_written = true;
    }
    glBindBuffer(GL_ARRAY_BUFFER, outer.buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)outer.vertex_count * (GLsizeiptr)sizeof(LayerVertex),
                 scene->displaced_vertices, GL_DYNAMIC_DRAW);
}

void trithing_draw_layers(const TrithingScene* scene, const TrithingFrame& frame) {
    glDepthMask(GL_TRUE);
    glUseProgram(scene->programs.shade);
    const GLsizei stride = sizeof(LayerVertex);
    for (int j = 0; j < LAYER_COUNT; j++) {
        const TrithingLayer& layer = scene->layers[j];
        set_uniform_matrix(scene->shade_locations.projection, frame.projection);
        set_uniform_matrix(scene->shade_locations.modelview, frame.modelview[j]);
        set_uniform_matrix(scene->shade_locations.normalview, frame.normalview[j]);
        set_uniform_matrix(scene->shade_locations.camera, frame.camera);
        set_uniform_vec4(scene->shade_locations.color, frame.color[j]);
        set_uniform_vec4(scene->shade_locations.glow, TRITHING_LAYER_GLOW);
        glBindBuffer(GL_ARRAY_BUFFER, layer.buffer);
        point_attribute(scene->shade_locations.vertex, 3, stride, offsetof(LayerVertex, position));
        point_attribute(scene->shade_locations.normal, 3, stride, offsetof(LayerVertex, normal));
        glDrawArrays(GL_TRIANGLES, 0, layer.vertex_count);
        disable_attribute(scene->shade_locations.vertex);
        disable_attribute(scene->shade_locations.normal);
    }
}

void trithing_draw_particles(TrithingScene* scene, const TrithingFrame& frame) {
    trithing_update_particles(scene->particles, PARTICLE_COUNT, frame.row, scene->particle_vertices);
    glBindBuffer(GL_ARRAY_BUFFER, scene->particle_buffer);
    glBufferData(GL_ARRAY_BUFFER, PARTICLE_COUNT * sizeof(ParticleVertex), scene->particle_vertices, GL_DYNAMIC_DRAW);
    glEnable(GL_POINT_SPRITE);
    glPointSize(TRITHING_POINT_SIZE);
    glUseProgram(scene->programs.particle);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    set_uniform_matrix(scene->particle_locations.projection, frame.projection);
    set_uniform_matrix(scene->particle_locations.modelview, frame.camera);
    set_uniform_matrix(scene->particle_locations.normalview, frame.camera_normal);
    set_uniform_vec4(scene->particle_locations.glow, TRITHING_PARTICLE_GLOW);
    glBindBuffer(GL_ARRAY_BUFFER, scene->particle_buffer);
    point_attribute(scene->particle_locations.vertex, 3, sizeof(ParticleVertex), offsetof(ParticleVertex, position));
    glDrawArrays(GL_POINTS, 0, PARTICLE_COUNT);
    disable_attribute(scene->particle_locations.vertex);
    glDisable(GL_BLEND);
}

void trithing_compose(const TrithingScene* scene) {
    bind_screen_framebuffer();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(scene->programs.compose);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene->targets.color);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, scene->targets.depth);
    glUniform1i(scene->compose_locations.color_texture, 0);
    glUniform1i(scene->compose_locations.depth_texture, 1);
    draw_fullscreen_quad(scene->programs.compose);
    trithing_unbind_textures();
}

void trithing_render(void) { trithing_render_at_row(music_current_row()); }

void trithing_render_at_row(float row) {
    TrithingScene* scene = &_trithing.scene;
    TrithingFrame frame = trithing_begin_frame(scene, row);
    trithing_draw_background(scene, frame);
    trithing_upload_outer(scene, row);
    trithing_draw_layers(scene, frame);
    trithing_draw_particles(scene, frame);
    trithing_compose(scene);
}
