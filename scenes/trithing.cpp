// The trithing scene: three nested meshes stretched by tracks, the outer one
// shattered by a jitter, a drifting point cloud and a depth-aware composition.
// What a frame computes lives in trithing_frame.cpp; this file is its GL calls.
#include "scenes/trithing.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/obj.h"
#include "assets/shader.h"
#include "music/row_clock.h"
#include "scenes/trithing_scene.h"
#include "sync/device.h"

#define TRITHING_CLEAR_COLOR 0.1f, 0.0f, 0.1f, 1.0f
#define TRITHING_POINT_SIZE 5.0f
#define TRITHING_SHADER_COMPOSE "shaders/trithing_compose.frag.glsl"
#define TRITHING_SHADER_BACKGROUND "shaders/trithing_background.frag.glsl"
#define TRITHING_SHADER_TRANSFORM "shaders/trithing_transform.vert.glsl"
#define TRITHING_SHADER_SHADE "shaders/trithing_shade.frag.glsl"
#define TRITHING_SHADER_PARTICLES "shaders/trithing_shade_particles.frag.glsl"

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
    glGenBuffers(1, &layer.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, layer.buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)layer.vertex_count * (GLsizeiptr)sizeof(LayerVertex), layer.vertices,
                 usage);
    layer.model = glm::mat4(1.0f);
    return layer;
}

// Links a vertex and a fragment shader with the scene's two outputs, then lets the shaders go.
static GLuint trithing_link(GLuint vertex_shader, GLuint fragment_shader) {
    GLuint program = link_program_with_outputs(vertex_shader, fragment_shader, TRITHING_OUTPUTS);
    glDeleteShader(vertex_shader);
    glDeleteShader(fragment_shader);
    return program;
}

void trithing_make_programs(TrithingScene* scene) {
    scene->depth_compose_program = make_fullscreen_program(TRITHING_SHADER_COMPOSE);
    GLuint vertex_shader = compile_shader(GL_VERTEX_SHADER, fullscreen_vertex_source);
    scene->background_program =
        trithing_link(vertex_shader, compile_shader_file(TRITHING_SHADER_BACKGROUND, GL_FRAGMENT_SHADER));
    vertex_shader = compile_shader_file(TRITHING_SHADER_TRANSFORM, GL_VERTEX_SHADER);
    scene->shade_program = trithing_link(vertex_shader, compile_shader_file(TRITHING_SHADER_SHADE, GL_FRAGMENT_SHADER));
    vertex_shader = compile_shader_file(TRITHING_SHADER_TRANSFORM, GL_VERTEX_SHADER);
    scene->particle_program =
        trithing_link(vertex_shader, compile_shader_file(TRITHING_SHADER_PARTICLES, GL_FRAGMENT_SHADER));
}

void trithing_delete_programs(TrithingScene* scene) {
    // A program that is still current would outlive its deletion.
    glUseProgram(0);
    glDeleteProgram(scene->background_program);
    glDeleteProgram(scene->depth_compose_program);
    glDeleteProgram(scene->shade_program);
    glDeleteProgram(scene->particle_program);
    scene->background_program = scene->depth_compose_program = scene->shade_program = scene->particle_program = 0;
}

void trithing_make_targets(TrithingScene* scene) {
    scene->color_target = make_float_target();
    scene->trithing_framebuffer = make_target_framebuffer(scene->color_target);
    scene->depth_target = make_float_target();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, scene->depth_target, 0);
}

void trithing_free_targets(TrithingScene* scene) {
    free_target_framebuffer(scene->trithing_framebuffer);
    glDeleteTextures(1, &scene->color_target);
    glDeleteTextures(1, &scene->depth_target);
    scene->trithing_framebuffer = scene->color_target = scene->depth_target = 0;
}

void trithing_load_layers(TrithingScene* scene) {
    TrithingLayer& outer = scene->layers[0];
    outer = load_layer(TRITHING_MODEL_OUTER, GL_DYNAMIC_DRAW);
    outer.scale_track = device_get_track("trithing:scale.outer");
    // Named "inner" although it shatters the outer layer; the name is what the tracks are saved under.
    outer.displace_track = device_get_track("trithing:displace.inner");
    scene->displaced_vertices = (LayerVertex*)malloc((size_t)outer.vertex_count * sizeof(LayerVertex));
    scene->corner_jitter = (CornerJitter*)malloc((size_t)outer.vertex_count * sizeof(CornerJitter));
    scene->face_normals_written = false;
    scene->layers[1] = load_layer(TRITHING_MODEL_MIDDLE, GL_STATIC_DRAW);
    scene->layers[1].scale_track = device_get_track("trithing:scale.middle");
    scene->layers[2] = load_layer(TRITHING_MODEL_INNER, GL_STATIC_DRAW);
    scene->layers[2].scale_track = device_get_track("trithing:scale.inner");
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
    glGenBuffers(1, &scene->particle_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, scene->particle_buffer);
    glBufferData(GL_ARRAY_BUFFER, PARTICLE_COUNT * sizeof(ParticleVertex), scene->particle_vertices, GL_DYNAMIC_DRAW);
}

void trithing_free_particles(TrithingScene* scene) {
    glDeleteBuffers(1, &scene->particle_buffer);
    free(scene->particle_vertices);
    free(scene->particles);
    scene->particle_buffer = 0;
    scene->particle_vertices = nullptr;
    scene->particles = nullptr;
}

void trithing_build(void) {
    TrithingScene* scene = &_trithing.scene;
    glClearColor(TRITHING_CLEAR_COLOR);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    trithing_make_programs(scene);
    trithing_make_targets(scene);
    trithing_load_layers(scene);
    trithing_make_particles(scene);
    // The jitter draws come after the cloud's, so the cloud continues the
    // sequence where earlier frames left it, and the draws leave the generator
    // where every frame of this scene leaves it.
    TrithingLayer& outer = scene->layers[0];
    trithing_corner_jitter(outer.vertices, outer.vertex_count, outer.centroid, scene->corner_jitter);
}

void trithing_free(void) {
    TrithingScene* scene = &_trithing.scene;
    trithing_free_layers(scene);
    trithing_free_particles(scene);
    trithing_delete_programs(scene);
    trithing_free_targets(scene);
}

const TrithingScene* trithing_scene(void) { return &_trithing.scene; }

SyncTrack* trithing_light_up_track(void) { return _trithing.light_up_track; }

void trithing_forget_light_up_track(void) { _trithing.light_up_track = nullptr; }

// Points a program's vec3 attribute at the bound buffer; false when the program has none.
static bool trithing_attribute(GLuint program, const char* name, size_t offset, GLsizei stride) {
    GLint location = glGetAttribLocation(program, name);
    if (location < 0) return false;
    glEnableVertexAttribArray((GLuint)location);
    glVertexAttribPointer((GLuint)location, 3, GL_FLOAT, GL_FALSE, stride, (const void*)offset);
    return true;
}

static void trithing_disable_attribute(GLuint program, const char* name) {
    GLint location = glGetAttribLocation(program, name);
    if (location >= 0) glDisableVertexAttribArray((GLuint)location);
}

static void trithing_matrix(GLuint program, const char* name, const glm::mat4& matrix) {
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_FALSE, &matrix[0][0]);
}

static void trithing_vector(GLuint program, const char* name, glm::vec4 v) {
    glUniform4f(glGetUniformLocation(program, name), v.x, v.y, v.z, v.w);
}

// Binds no texture on units 0 and 1, leaving unit 1 active.
static void trithing_unbind_textures(void) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The outer layer, shattered by its jitter, uploaded for this frame.
static void trithing_upload_outer(TrithingScene* scene, float row) {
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

static void trithing_draw_layers(const TrithingScene* scene, const TrithingFrame& frame) {
    GLuint program = scene->shade_program;
    glDepthMask(GL_TRUE);
    glUseProgram(program);
    for (int j = 0; j < LAYER_COUNT; j++) {
        const TrithingLayer& layer = scene->layers[j];
        trithing_matrix(program, "projection", frame.projection);
        trithing_matrix(program, "modelview", frame.modelview[j]);
        trithing_matrix(program, "normalview", frame.normalview[j]);
        trithing_matrix(program, "cameraTransform", frame.camera);
        trithing_vector(program, "color", frame.color[j]);
        trithing_vector(program, "colorGlow", TRITHING_LAYER_GLOW);
        glBindBuffer(GL_ARRAY_BUFFER, layer.buffer);
        trithing_attribute(program, "vertexIn", offsetof(LayerVertex, position), sizeof(LayerVertex));
        trithing_attribute(program, "normalIn", offsetof(LayerVertex, normal), sizeof(LayerVertex));
        glDrawArrays(GL_TRIANGLES, 0, layer.vertex_count);
        trithing_disable_attribute(program, "vertexIn");
        trithing_disable_attribute(program, "normalIn");
    }
}

static void trithing_draw_particles(const TrithingScene* scene, const TrithingFrame& frame) {
    GLuint program = scene->particle_program;
    glBindBuffer(GL_ARRAY_BUFFER, scene->particle_buffer);
    glBufferData(GL_ARRAY_BUFFER, PARTICLE_COUNT * sizeof(ParticleVertex), scene->particle_vertices, GL_DYNAMIC_DRAW);
    glEnable(GL_POINT_SPRITE);
    glPointSize(TRITHING_POINT_SIZE);
    glUseProgram(program);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    trithing_matrix(program, "projection", frame.projection);
    trithing_matrix(program, "modelview", frame.camera);
    trithing_matrix(program, "normalview", frame.camera_normal);
    trithing_vector(program, "colorGlow", TRITHING_PARTICLE_GLOW);
    glBindBuffer(GL_ARRAY_BUFFER, scene->particle_buffer);
    trithing_attribute(program, "vertexIn", offsetof(ParticleVertex, position), sizeof(ParticleVertex));
    glDrawArrays(GL_POINTS, 0, PARTICLE_COUNT);
    trithing_disable_attribute(program, "vertexIn");
    glDisable(GL_BLEND);
}

static void trithing_compose(const TrithingScene* scene) {
    GLuint program = scene->depth_compose_program;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene->color_target);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, scene->depth_target);
    glUniform1i(glGetUniformLocation(program, "baseTex"), 0);
    glUniform1i(glGetUniformLocation(program, "depthTex"), 1);
    draw_fullscreen_quad(program);
    trithing_unbind_textures();
}

void trithing_render_row(float row) {
    TrithingScene* scene = &_trithing.scene;
    if (!_trithing.light_up_track) _trithing.light_up_track = device_get_track("trithing:lightUp");

    float scale_values[LAYER_COUNT];
    for (int j = 0; j < LAYER_COUNT; j++)
        scale_values[j] = (float)track_value_at(scene->layers[j].scale_track, (double)row);
    float light_up = (float)track_value_at(_trithing.light_up_track, (double)row);
    const TrithingFrame frame = trithing_frame(row, scale_values, light_up);
    for (int j = 0; j < LAYER_COUNT; j++) scene->layers[j].model = frame.model[j];

    // Neither target may be bound for sampling while it is drawn into.
    trithing_unbind_textures();
    glBindFramebuffer(GL_FRAMEBUFFER, scene->trithing_framebuffer);
    glDrawBuffers(2, TRITHING_DRAW_BUFFERS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDepthMask(GL_FALSE);

    glUseProgram(scene->background_program);
    glUniform1f(glGetUniformLocation(scene->background_program, "bassRow"), frame.row);
    glUniform1f(glGetUniformLocation(scene->background_program, "lightUp"), frame.light_up);
    draw_fullscreen_quad(scene->background_program);

    trithing_upload_outer(scene, row);
    trithing_draw_layers(scene, frame);
    trithing_update_particles(scene->particles, PARTICLE_COUNT, row, scene->particle_vertices);
    trithing_draw_particles(scene, frame);
    trithing_compose(scene);
}

void trithing_render(void) { trithing_render_row(music_current_row()); }
