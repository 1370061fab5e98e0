// The blobs scene's GL side: resources, and the thin sequence of calls that
// sends what scenes/blobs_field computes.
#include "scenes/blobs.h"

#include <glad/gl.h>

#include <cstdlib>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "assets/obj.h"
#include "assets/shader.h"
#include "assets/tga.h"
#include "music/row_clock.h"
#include "scenes/blobs_field.h"
#include "scenes/blobs_passes.h"
#include "sync/device.h"
#include "sync/track.h"

#define BLOBS_CLEAR_RED 0.08f
#define BLOBS_CLEAR_GREEN 0.04f
#define BLOBS_CLEAR_BLUE 0.04f
#define BLOBS_CLEAR_ALPHA 0.0f  // 0 marks "nothing drawn yet" for the floor's blend

#define BLOBS_BLUR_REPEATS 10

#define BLOBS_BLOB_VERTEX_SHADER "shaders/glowy_blobs.vert.glsl"
#define BLOBS_BLOB_FRAGMENT_SHADER "shaders/glowy_blobs_lighting.frag.glsl"
#define BLOBS_BASIC_VERTEX_SHADER "shaders/basic.vert.glsl"
#define BLOBS_FLOOR_FRAGMENT_SHADER "shaders/normalmap.frag.glsl"
#define BLOBS_HOUSE_FRAGMENT_SHADER "shaders/house_lighting.frag.glsl"
#define BLOBS_BLUR_FRAGMENT_SHADER "shaders/blur.frag.glsl"
#define BLOBS_COMPOSE_FRAGMENT_SHADER "shaders/glow_compose.frag.glsl"
#define BLOBS_HOUSE_MODEL "models/house2.obj"
#define BLOBS_GLOW_TEXTURE "texture/glowy.tga"
#define BLOBS_BRICK_COLOUR_TEXTURE "texture/bricks_colour.tga"
#define BLOBS_BRICK_NORMAL_TEXTURE "texture/bricks_normals.tga"
#define BLOBS_HOUSE_TEXTURE "texture/house2.tga"

// The scene's tracks, in the order they are registered.
enum {
    BLOBS_TRACK_ROT_X,
    BLOBS_TRACK_ROT_Y,
    BLOBS_TRACK_ROT_Z,
    BLOBS_TRACK_FIRST_BLOB,  // one per metaball
    BLOBS_TRACK_RADIUS = BLOBS_TRACK_FIRST_BLOB + BLOBS_BLOB_COUNT,
    BLOBS_TRACK_COUNT,
};
static const char* const BLOBS_TRACK_NAMES[BLOBS_TRACK_COUNT] = {
    "blobs:rot.x", "blobs:rot.y", "blobs:rot.z", "blobs:blob1.t", "blobs:blob2.t", "blobs:blob3.t", "blobs:radius",
};

// The floor program's two fragment outputs, at locations 0 and 1.
static const char* const BLOBS_FLOOR_OUTPUTS[2] = {"outColor", "outFloor"};

// One metaball: its path parameter track and where it is this frame.
struct Blob {
    SyncTrack* track;
    glm::vec3 position;
};

static struct {
    struct {
        GLuint blob;
        GLuint floor;
        GLuint house;
        GLuint blur;
        GLuint compose;
    } programs;
    struct {  // of the blob program, looked up once per build
        GLint projection;
        GLint modelview;
        GLint normalview;
        GLint vertex;
        GLint normal;
        GLint texcoords;
        GLint glow;
    } blob_locations;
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
} _blobs;

// Compiles a vertex and a fragment shader file and links them, fragment shader first.
static GLuint blobs_link_files(const char* vertex_path, const char* fragment_path, const char* const* outputs) {
    GLuint vertex = compile_shader_file(vertex_path, GL_VERTEX_SHADER);
    GLuint fragment = compile_shader_file(fragment_path, GL_FRAGMENT_SHADER);
    GLuint program = outputs ? link_program_with_outputs(fragment, vertex, outputs) : link_program(fragment, vertex);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

// Creates an array buffer filled with the given bytes.
static GLuint blobs_make_buffer(const void* data, size_t bytes, GLenum usage) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, data, usage);
    return buffer;
}

// Loads the house model into a static buffer of SceneVertex records.
static void blobs_load_house(void) {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> texcoords;
    std::vector<glm::vec3> normals;
    read_obj(BLOBS_HOUSE_MODEL, positions, texcoords, normals);
    std::vector<SceneVertex> vertices = blobs_house_vertices(positions, texcoords, normals);
    _blobs.buffers.house_vertex_count = (GLsizei)vertices.size();
    _blobs.buffers.house =
        blobs_make_buffer(vertices.empty() ? nullptr : vertices.data(), vertices.size() * sizeof(SceneVertex),
                          GL_STATIC_DRAW);
}

void blobs_build(void) {
    glClearColor(BLOBS_CLEAR_RED, BLOBS_CLEAR_GREEN, BLOBS_CLEAR_BLUE, BLOBS_CLEAR_ALPHA);

    _blobs.programs.blob = blobs_link_files(BLOBS_BLOB_VERTEX_SHADER, BLOBS_BLOB_FRAGMENT_SHADER, nullptr);
    _blobs.programs.floor = blobs_link_files(BLOBS_BASIC_VERTEX_SHADER, BLOBS_FLOOR_FRAGMENT_SHADER, BLOBS_FLOOR_OUTPUTS);
    _blobs.programs.house = blobs_link_files(BLOBS_BASIC_VERTEX_SHADER, BLOBS_HOUSE_FRAGMENT_SHADER, nullptr);
    _blobs.programs.blur = make_fullscreen_program(BLOBS_BLUR_FRAGMENT_SHADER);
    _blobs.programs.compose = make_fullscreen_program(BLOBS_COMPOSE_FRAGMENT_SHADER);

    GLuint blob = _blobs.programs.blob;
    _blobs.blob_locations.projection = glGetUniformLocation(blob, "projection");
    _blobs.blob_locations.modelview = glGetUniformLocation(blob, "modelview");
    _blobs.blob_locations.normalview = glGetUniformLocation(blob, "normalview");
    _blobs.blob_locations.vertex = glGetAttribLocation(blob, "vertexIn");
    _blobs.blob_locations.normal = glGetAttribLocation(blob, "normalIn");
    _blobs.blob_locations.texcoords = glGetAttribLocation(blob, "texcoordsIn");
    _blobs.blob_locations.glow = glGetAttribLocation(blob, "blobglowIn");

    // 16-byte alignment lets the field fill stream its stores; the size is a multiple of 64.
    _blobs.cube_vertices = (SceneVertex*)aligned_alloc(64, BLOBS_FIELD_BYTES);
    // The store alone: every frame specifies all of it before drawing, and
    // copying the staging array's unwritten pages into it cost a tenth of a second.
    _blobs.buffers.cube = blobs_make_buffer(nullptr, BLOBS_FIELD_BYTES, GL_STREAM_DRAW);
    _blobs.buffers.floor = blobs_make_buffer(floor_quad, sizeof(floor_quad), GL_STATIC_DRAW);
    blobs_load_house();

    SyncTrack* tracks[BLOBS_TRACK_COUNT];
    for (int i = 0; i < BLOBS_TRACK_COUNT; i++) tracks[i] = device_get_track(BLOBS_TRACK_NAMES[i]);
    _blobs.tracks.rot_x = tracks[BLOBS_TRACK_ROT_X];
    _blobs.tracks.rot_y = tracks[BLOBS_TRACK_ROT_Y];
    _blobs.tracks.rot_z = tracks[BLOBS_TRACK_ROT_Z];
    for (int k = 0; k < BLOBS_BLOB_COUNT; k++) _blobs.scene_blobs[k].track = tracks[BLOBS_TRACK_FIRST_BLOB + k];
    _blobs.tracks.radius = tracks[BLOBS_TRACK_RADIUS];

    _blobs.textures.glow = texture_from_tga(BLOBS_GLOW_TEXTURE);
    _blobs.textures.brick_colour = texture_from_tga(BLOBS_BRICK_COLOUR_TEXTURE);
    _blobs.textures.brick_normal = texture_from_tga(BLOBS_BRICK_NORMAL_TEXTURE);
    _blobs.textures.house = texture_from_tga(BLOBS_HOUSE_TEXTURE);

    _blobs.targets.scene = make_float_target();
    _blobs.framebuffers.scene = make_target_framebuffer(_blobs.targets.scene);
    _blobs.targets.floor = make_float_target();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, _blobs.targets.floor, 0);
    _blobs.targets.glow = make_float_target();
    _blobs.framebuffers.glow = make_target_framebuffer(_blobs.targets.glow);
    _blobs.targets.blur = make_float_target();
    _blobs.framebuffers.blur = make_target_framebuffer(_blobs.targets.blur);
}

void blobs_free(void) {
    GLuint textures[] = {_blobs.textures.brick_colour, _blobs.textures.brick_normal, _blobs.textures.glow,
                         _blobs.textures.house,        _blobs.targets.scene,         _blobs.targets.floor,
                         _blobs.targets.glow,          _blobs.targets.blur};
    glDeleteTextures((GLsizei)(sizeof(textures) / sizeof(textures[0])), textures);
    GLuint buffers[] = {_blobs.buffers.cube, _blobs.buffers.floor, _blobs.buffers.house};
    glDeleteBuffers(3, buffers);
    glDeleteProgram(_blobs.programs.blob);
    glDeleteProgram(_blobs.programs.blur);
    glDeleteProgram(_blobs.programs.compose);
    glDeleteProgram(_blobs.programs.floor);
    glDeleteProgram(_blobs.programs.house);
    free_target_framebuffer(_blobs.framebuffers.scene);
    free_target_framebuffer(_blobs.framebuffers.glow);
    free_target_framebuffer(_blobs.framebuffers.blur);
    free(_blobs.cube_vertices);
    _blobs.cube_vertices = nullptr;
}

// Uploads one matrix to a uniform, untransposed.
static void blobs_set_matrix(GLint location, const glm::mat4& m) {
    glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(m));
}

// Enables and points one float attribute array of the bound buffer (skipping
// an attribute the shaders do not use, whose location is -1).
static void blobs_point_attribute(GLint location, GLint components, GLsizei stride, size_t offset) {
    if (location < 0) return;
    glEnableVertexAttribArray((GLuint)location);
    glVertexAttribPointer((GLuint)location, components, GL_FLOAT, GL_FALSE, stride, (const void*)offset);
}

// Disables one attribute array enabled by blobs_point_attribute.
static void blobs_disable_attribute(GLint location) {
    if (location >= 0) glDisableVertexAttribArray((GLuint)location);
}

// Computes the cube field at the row and draws it with its mirror image.
static void draw_blob_field(const glm::mat4& projection, const glm::mat4& modelview, const glm::mat4& normalview,
                            const glm::mat4& mirror_modelview, const glm::mat4& mirror_normalview, float row) {
    GLuint program = _blobs.programs.blob;
    glUseProgram(program);
    blobs_set_matrix(_blobs.blob_locations.projection, projection);
    blobs_set_matrix(_blobs.blob_locations.modelview, modelview);
    blobs_set_matrix(_blobs.blob_locations.normalview, normalview);
    glUniform1i(glGetUniformLocation(program, "textureIn"), 0);

    glm::vec3 positions[BLOBS_BLOB_COUNT];
    for (int k = 0; k < BLOBS_BLOB_COUNT; k++) {
        Blob& blob = _blobs.scene_blobs[k];
        blob.position = blob_position(k, (float)track_value_at(blob.track, (double)row));
        positions[k] = blob.position;
    }
    float strength = (float)track_value_at(_blobs.tracks.radius, (double)row);
    blobs_fill_field(_blobs.cube_vertices, positions, strength, row);

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _blobs.textures.glow);
    glBindBuffer(GL_ARRAY_BUFFER, _blobs.buffers.cube);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)BLOBS_FIELD_BYTES, _blobs.cube_vertices, GL_STREAM_DRAW);
    const GLsizei stride = sizeof(SceneVertex);
    blobs_point_attribute(_blobs.blob_locations.vertex, 3, stride, offsetof(SceneVertex, position));
    blobs_point_attribute(_blobs.blob_locations.normal, 3, stride, offsetof(SceneVertex, normal));
    blobs_point_attribute(_blobs.blob_locations.texcoords, 2, stride, offsetof(SceneVertex, texcoord));
    blobs_point_attribute(_blobs.blob_locations.glow, 1, stride, offsetof(SceneVertex, glow));
    glDrawArrays(GL_TRIANGLES, 0, BLOBS_FIELD_VERTEX_COUNT);

    // The mirror reverses every triangle's winding, so its outside faces are the back faces.
    glCullFace(GL_FRONT);
    blobs_set_matrix(_blobs.blob_locations.modelview, mirror_modelview);
    blobs_set_matrix(_blobs.blob_locations.normalview, mirror_normalview);
    glDrawArrays(GL_TRIANGLES, 0, BLOBS_FIELD_VERTEX_COUNT);

    blobs_disable_attribute(_blobs.blob_locations.vertex);
    blobs_disable_attribute(_blobs.blob_locations.normal);
    blobs_disable_attribute(_blobs.blob_locations.texcoords);
    blobs_disable_attribute(_blobs.blob_locations.glow);
}

// Draws one house placed by model, and its mirror image below the floor.
static void draw_house(const glm::mat4& projection, const glm::mat4& model, const glm::mat4& camera) {
    glm::mat4 modelview = camera * model;
    glm::mat4 mirror_modelview = camera * blobs_mirror(model);
    GLuint program = _blobs.programs.house;

    glCullFace(GL_BACK);
    glUseProgram(program);
    blobs_set_matrix(glGetUniformLocation(program, "projection"), projection);
    blobs_set_matrix(glGetUniformLocation(program, "modelview"), modelview);
    blobs_set_matrix(glGetUniformLocation(program, "normalview"), blobs_normal_matrix(modelview));
    blobs_set_matrix(glGetUniformLocation(program, "cameraTransform"), camera);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _blobs.textures.house);
    glUniform1i(glGetUniformLocation(program, "textureCol"), 0);

    glBindBuffer(GL_ARRAY_BUFFER, _blobs.buffers.house);
    GLint vertex = glGetAttribLocation(program, "vertexIn");
    GLint normal = glGetAttribLocation(program, "normalIn");
    GLint texcoords = glGetAttribLocation(program, "texcoordsIn");
    const GLsizei stride = sizeof(SceneVertex);
    blobs_point_attribute(vertex, 3, stride, offsetof(SceneVertex, position));
    blobs_point_attribute(normal, 3, stride, offsetof(SceneVertex, normal));
    blobs_point_attribute(texcoords, 2, stride, offsetof(SceneVertex, texcoord));
    glDrawArrays(GL_TRIANGLES, 0, _blobs.buffers.house_vertex_count);

    blobs_set_matrix(glGetUniformLocation(program, "modelview"), mirror_modelview);
    blobs_set_matrix(glGetUniformLocation(program, "normalview"), blobs_normal_matrix(mirror_modelview));
    glDrawArrays(GL_TRIANGLES, 0, _blobs.buffers.house_vertex_count);

    blobs_disable_attribute(vertex);
    blobs_disable_attribute(normal);
    blobs_disable_attribute(texcoords);
}

// Draws the brick floor over the mirror images, keeping as much of them as the alpha they wrote.
static void draw_floor(const glm::mat4& projection, const glm::mat4& modelview, const glm::mat4& normalview) {
    GLuint program = _blobs.programs.floor;
    glCullFace(GL_BACK);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);

    glUseProgram(program);
    blobs_set_matrix(glGetUniformLocation(program, "projection"), projection);
    blobs_set_matrix(glGetUniformLocation(program, "modelview"), modelview);
    blobs_set_matrix(glGetUniformLocation(program, "normalview"), normalview);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _blobs.textures.brick_colour);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, _blobs.textures.brick_normal);
    glUniform1i(glGetUniformLocation(program, "textureCol"), 0);
    glUniform1i(glGetUniformLocation(program, "textureNorm"), 1);

    glBindBuffer(GL_ARRAY_BUFFER, _blobs.buffers.floor);
    GLint vertex = glGetAttribLocation(program, "vertexIn");
    blobs_point_attribute(vertex, 3, 3 * sizeof(float), 0);
    glDrawArrays(GL_TRIANGLES, 0, BLOBS_FLOOR_VERTEX_COUNT);

    glDisable(GL_BLEND);
    blobs_disable_attribute(vertex);
}

// One blur pass from a texture into a framebuffer along a direction.
static void blobs_blur_pass(GLuint framebuffer, GLuint source, float dx, float dy) {
    GLuint program = _blobs.programs.blur;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "resolution"), (float)SCREEN_WIDTH, (float)SCREEN_HEIGHT);
    glUniform2f(glGetUniformLocation(program, "direction"), dx, dy);
    glUniform1i(glGetUniformLocation(program, "tex"), 0);
    draw_fullscreen_quad(program);
}

BlobsMatrices blobs_begin_frame(float row) {
    static const GLenum draw_buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glBindFramebuffer(GL_FRAMEBUFFER, _blobs.framebuffers.scene);
    glDrawBuffers(2, draw_buffers);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);

    float rx = (float)track_value_at(_blobs.tracks.rot_x, (double)row);
    float ry = (float)track_value_at(_blobs.tracks.rot_y, (double)row);
    float rz = (float)track_value_at(_blobs.tracks.rot_z, (double)row);
    return blobs_frame_matrices(rx, ry, rz);
}

void blobs_draw_field(const BlobsMatrices& m, float row) {
    draw_blob_field(m.projection, m.field, m.field_normal, m.mirror_field, m.mirror_field_normal, row);
}

void blobs_draw_houses(const BlobsMatrices& m) {
    // The rings take their numbers from the generator right where the field left it.
    glm::vec3 houses[BLOBS_HOUSE_COUNT];
    blobs_place_houses(houses);
    for (int h = 0; h < BLOBS_HOUSE_COUNT; h++) {
        draw_house(m.projection, glm::translate(glm::mat4(1.0f), houses[h]), m.camera);
    }
}

void blobs_draw_floor(const BlobsMatrices& m) {
    draw_floor(m.projection, m.camera, m.camera_normal);
    glDisable(GL_DEPTH_TEST);
}

void blobs_blur(void) {
    for (int k = 0; k < BLOBS_BLUR_REPEATS; k++) {
        blobs_blur_pass(_blobs.framebuffers.blur, k == 0 ? _blobs.targets.scene : _blobs.targets.glow, 0.0f, 1.0f);
        blobs_blur_pass(_blobs.framebuffers.glow, _blobs.targets.blur, 1.0f, 0.0f);
    }
}

void blobs_compose(const BlobsMatrices& m, float row) {
    GLuint compose = _blobs.programs.compose;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, _blobs.targets.scene);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, _blobs.targets.glow);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, _blobs.targets.floor);
    glUseProgram(compose);
    glUniform1i(glGetUniformLocation(compose, "baseTex"), 0);
    glUniform1i(glGetUniformLocation(compose, "glowTex"), 1);
    glUniform1i(glGetUniformLocation(compose, "floorTex"), 2);
    blobs_set_matrix(glGetUniformLocation(compose, "normalviewCamera"), m.camera_normal);
    glUniform1f(glGetUniformLocation(compose, "bassRow"), row);
    draw_fullscreen_quad(compose);

    for (GLenum unit = GL_TEXTURE0; unit <= GL_TEXTURE2; unit++) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void blobs_render(void) { blobs_render_at_row(music_current_row()); }

void blobs_render_at_row(float row) {
    BlobsMatrices m = blobs_begin_frame(row);
    blobs_draw_field(m, row);
    blobs_draw_houses(m);
    blobs_draw_floor(m);
    blobs_blur();
    blobs_compose(m, row);
}
