// The blobs scene's GL side: resources, and the thin sequence of calls that
// sends what scenes/blobs_field computes.
#include "scenes/blobs.h"

#include <glad/gl.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "assets/asset_load.h"
#include "assets/obj.h"
#include "assets/shader.h"
#include "assets/tga.h"
#include "music/row_clock.h"
#include "scenes/blobs_steps.h"
#include "sync/device.h"

#define BLOBS_CLEAR_RED 0.08f
#define BLOBS_CLEAR_GREEN 0.04f
#define BLOBS_CLEAR_BLUE 0.04f
#define BLOBS_CLEAR_ALPHA 0.0f  // 0 marks "nothing drawn yet" for the floor's blend

// One repeat is a vertical pass followed by a horizontal one, so 10 repeats cost 20 full-screen
// draws per frame.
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

// Built from the same macros the build functions use, so a changed path carries over, but a newly
// read file has to be added here and BLOBS_FILE_COUNT raised with it. With too few entries the
// rest would be null pointers.
const char* const BLOBS_FILES[BLOBS_FILE_COUNT] = {
    BLOBS_BLOB_VERTEX_SHADER,   BLOBS_BLOB_FRAGMENT_SHADER, BLOBS_BASIC_VERTEX_SHADER,  BLOBS_FLOOR_FRAGMENT_SHADER,
    BLOBS_HOUSE_FRAGMENT_SHADER, BLOBS_BLUR_FRAGMENT_SHADER, BLOBS_COMPOSE_FRAGMENT_SHADER, BLOBS_HOUSE_MODEL,
    BLOBS_GLOW_TEXTURE,         BLOBS_BRICK_COLOUR_TEXTURE, BLOBS_BRICK_NORMAL_TEXTURE, BLOBS_HOUSE_TEXTURE,
};

// The scene's tracks, in the order they are registered.
enum {
    // These values index BLOBS_TRACK_NAMES, so both lists have to keep the same order.
    BLOBS_TRACK_ROT_X,
    BLOBS_TRACK_ROT_Y,
    BLOBS_TRACK_ROT_Z,
    BLOBS_TRACK_FIRST_BLOB,  // one per metaball
    // With three metaballs the blob tracks take 3, 4 and 5, the radius lands on 6 and the count on
    // 7, matching the seven names below.
    BLOBS_TRACK_RADIUS = BLOBS_TRACK_FIRST_BLOB + BLOBS_BLOB_COUNT,
    BLOBS_TRACK_COUNT,
};
// A larger BLOBS_BLOB_COUNT shifts the radius index and needs more blob names here, placed before
// the radius.
static const char* const BLOBS_TRACK_NAMES[BLOBS_TRACK_COUNT] = {
    "blobs:rot.x", "blobs:rot.y", "blobs:rot.z", "blobs:blob1.t", "blobs:blob2.t", "blobs:blob3.t", "blobs:radius",
};

// The floor program's two fragment outputs, at locations 0 and 1.
static const char* const BLOBS_FLOOR_OUTPUTS[2] = {"outColor", "outFloor"};
// The scene framebuffer draws into both of its colour attachments.
static const GLenum BLOBS_DRAW_BUFFERS[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};

// Static storage starts zeroed, which blobs_reload relies on: a scene framebuffer of 0 tells it
// that no targets exist yet.
static struct {
    BlobsScene scene;
} _blobs;

// The address stays the same across reloads, but the contents do not: GL names or the staging
// pointer copied out of the record go stale once blobs_reload replaces it.
BlobsScene* blobs_scene(void) { return &_blobs.scene; }

// Links the five programs and then looks up their uniforms and attributes by name. Locations
// belong to one linked program, so they have to be fetched again after each link; a renamed shader
// variable must be renamed here too, since an unknown name only yields -1.
void blobs_make_programs(BlobsScene* scene) {
    // Each program attaches its fragment shader first.
    scene->programs.blob = link_program_files(BLOBS_BLOB_FRAGMENT_SHADER, BLOBS_BLOB_VERTEX_SHADER, nullptr);
    // Through BLOBS_DRAW_BUFFERS, outColor ends up in targets.scene and outFloor in targets.floor,
    // which blobs_compose reads separately.
    scene->programs.floor =
        link_program_files(BLOBS_FLOOR_FRAGMENT_SHADER, BLOBS_BASIC_VERTEX_SHADER, BLOBS_FLOOR_OUTPUTS);
    // The house and the floor share one vertex shader, so an edit to it affects both.
    scene->programs.house = link_program_files(BLOBS_HOUSE_FRAGMENT_SHADER, BLOBS_BASIC_VERTEX_SHADER, nullptr);
    scene->programs.blur = make_fullscreen_program(BLOBS_BLUR_FRAGMENT_SHADER);
    scene->programs.compose = make_fullscreen_program(BLOBS_COMPOSE_FRAGMENT_SHADER);

    GLuint blob = scene->programs.blob;
    scene->blob_locations.projection = glGetUniformLocation(blob, "projection");
    scene->blob_locations.modelview = glGetUniformLocation(blob, "modelview");
    scene->blob_locations.normalview = glGetUniformLocation(blob, "normalview");
    scene->blob_locations.texture = glGetUniformLocation(blob, "textureIn");
    scene->blob_locations.vertex = glGetAttribLocation(blob, "vertexIn");
    scene->blob_locations.normal = glGetAttribLocation(blob, "normalIn");
    scene->blob_locations.texcoords = glGetAttribLocation(blob, "texcoordsIn");
    scene->blob_locations.glow = glGetAttribLocation(blob, "blobglowIn");

    GLuint house = scene->programs.house;
    scene->house_locations.projection = glGetUniformLocation(house, "projection");
    scene->house_locations.modelview = glGetUniformLocation(house, "modelview");
    scene->house_locations.normalview = glGetUniformLocation(house, "normalview");
    scene->house_locations.camera = glGetUniformLocation(house, "cameraTransform");
    scene->house_locations.texture = glGetUniformLocation(house, "textureCol");
    scene->house_locations.vertex = glGetAttribLocation(house, "vertexIn");
    scene->house_locations.normal = glGetAttribLocation(house, "normalIn");
    scene->house_locations.texcoords = glGetAttribLocation(house, "texcoordsIn");

    GLuint floor = scene->programs.floor;
    scene->floor_locations.projection = glGetUniformLocation(floor, "projection");
    scene->floor_locations.modelview = glGetUniformLocation(floor, "modelview");
    scene->floor_locations.normalview = glGetUniformLocation(floor, "normalview");
    scene->floor_locations.colour_texture = glGetUniformLocation(floor, "textureCol");
    scene->floor_locations.normal_texture = glGetUniformLocation(floor, "textureNorm");
    scene->floor_locations.vertex = glGetAttribLocation(floor, "vertexIn");

    GLuint blur = scene->programs.blur;
    scene->blur_locations.resolution = glGetUniformLocation(blur, "resolution");
    scene->blur_locations.direction = glGetUniformLocation(blur, "direction");
    scene->blur_locations.texture = glGetUniformLocation(blur, "tex");

    GLuint compose = scene->programs.compose;
    scene->compose_locations.scene_texture = glGetUniformLocation(compose, "baseTex");
    scene->compose_locations.glow_texture = glGetUniformLocation(compose, "glowTex");
    scene->compose_locations.floor_texture = glGetUniformLocation(compose, "floorTex");
    scene->compose_locations.camera_normal = glGetUniformLocation(compose, "normalviewCamera");
    scene->compose_locations.row = glGetUniformLocation(compose, "bassRow");
}

// Zeroing the names makes a second call harmless, because GL ignores the deletion of program 0.
// The locations keep their old values until blobs_make_programs runs again.
void blobs_delete_programs(BlobsScene* scene) {
    glDeleteProgram(scene->programs.blob);
    glDeleteProgram(scene->programs.blur);
    glDeleteProgram(scene->programs.compose);
    glDeleteProgram(scene->programs.floor);
    glDeleteProgram(scene->programs.house);
    memset(&scene->programs, 0, sizeof scene->programs);
}

// The alignment of the cube field's staging array.
static constexpr std::align_val_t BLOBS_STAGING_ALIGNMENT{64};

void blobs_make_buffers(BlobsScene* scene) {
    // 16-byte alignment lets the field fill stream its stores; the size is a multiple of 64.
    // Aligned operator new rather than aligned_alloc, which Windows' C library lacks.
    scene->cube_vertices = (SceneVertex*)::operator new(BLOBS_FIELD_BYTES, BLOBS_STAGING_ALIGNMENT);
    // The store alone: every frame specifies all of it before drawing, and
    // copying the staging array's unwritten pages into it cost a tenth of a second.
    scene->buffers.cube = make_array_buffer(nullptr, BLOBS_FIELD_BYTES, GL_STREAM_DRAW);
    // Six tightly packed positions without normals or texture coordinates, which is why
    // blobs_draw_floor uses a stride of three floats.
    scene->buffers.floor = make_array_buffer(floor_quad, sizeof(floor_quad), GL_STATIC_DRAW);

    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> texcoords;
    std::vector<glm::vec3> normals;
    // A model that cannot be read leaves the arrays empty: no houses are drawn.
    read_obj(BLOBS_HOUSE_MODEL, positions, texcoords, normals);
    // The model is drawn without indices, one vertex per position. Missing normals or texture
    // coordinates become zero, so shorter arrays are not read past their end.
    std::vector<SceneVertex> vertices = blobs_house_vertices(positions, texcoords, normals);
    scene->buffers.house_vertex_count = (GLsizei)vertices.size();
    scene->buffers.house = make_array_buffer(vertices.empty() ? nullptr : vertices.data(),
                                             vertices.size() * sizeof(SceneVertex), GL_STATIC_DRAW);
}

// Works on a zeroed record as well: GL ignores buffer name 0, and deleting a null pointer does
// nothing. The staging array came from aligned operator new, so it has to go back through the
// delete that takes the same alignment. Clearing the buffers also resets the house vertex count.
void blobs_free_buffers(BlobsScene* scene) {
    GLuint buffers[] = {scene->buffers.cube, scene->buffers.floor, scene->buffers.house};
    glDeleteBuffers(3, buffers);
    memset(&scene->buffers, 0, sizeof scene->buffers);
    ::operator delete(scene->cube_vertices, BLOBS_STAGING_ALIGNMENT);
    scene->cube_vertices = nullptr;
}

// Looks up all tracks in one loop, so the order of registration follows the enum rather than the
// order of the assignments below. The record only borrows the pointers; blobs_free_scene leaves
// them alone.
void blobs_get_tracks(BlobsScene* scene) {
    SyncTrack* tracks[BLOBS_TRACK_COUNT];
    for (int i = 0; i < BLOBS_TRACK_COUNT; i++) tracks[i] = device_get_track(BLOBS_TRACK_NAMES[i]);
    scene->tracks.rot_x = tracks[BLOBS_TRACK_ROT_X];
    scene->tracks.rot_y = tracks[BLOBS_TRACK_ROT_Y];
    scene->tracks.rot_z = tracks[BLOBS_TRACK_ROT_Z];
    for (int k = 0; k < BLOBS_BLOB_COUNT; k++) scene->scene_blobs[k].track = tracks[BLOBS_TRACK_FIRST_BLOB + k];
    scene->tracks.radius = tracks[BLOBS_TRACK_RADIUS];
}

void blobs_load_textures(BlobsScene* scene) {
    scene->textures.glow = texture_from_tga(BLOBS_GLOW_TEXTURE);
    scene->textures.brick_colour = texture_from_tga(BLOBS_BRICK_COLOUR_TEXTURE);
    scene->textures.brick_normal = texture_from_tga(BLOBS_BRICK_NORMAL_TEXTURE);
    scene->textures.house = texture_from_tga(BLOBS_HOUSE_TEXTURE);
}

void blobs_free_textures(BlobsScene* scene) {
    GLuint textures[] = {scene->textures.brick_colour, scene->textures.brick_normal, scene->textures.glow,
                         scene->textures.house};
    glDeleteTextures(4, textures);
    memset(&scene->textures, 0, sizeof scene->textures);
}

// Makes four colour textures but three framebuffers, because the scene framebuffer carries two of
// them: the picture and the floor's second output.
void blobs_make_targets(BlobsScene* scene) {
    scene->targets.scene = make_float_target();
    scene->framebuffers.scene = make_target_framebuffer(scene->targets.scene);
    scene->targets.floor = make_float_target();
    // This attaches to whichever framebuffer is bound, so it depends on make_target_framebuffer
    // leaving the scene's framebuffer bound and on make_float_target not changing that. Moving it
    // below the next make_target_framebuffer call would attach the floor texture to the glow
    // framebuffer.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, scene->targets.floor, 0);
    scene->targets.glow = make_float_target();
    scene->framebuffers.glow = make_target_framebuffer(scene->targets.glow);
    scene->targets.blur = make_float_target();
    scene->framebuffers.blur = make_target_framebuffer(scene->targets.blur);
}

// After a failed reload this runs on a record whose targets were never made, so
// free_target_framebuffer has to accept 0, as glDeleteTextures does. Zeroing the names at the end
// lets blobs_reload see that the targets are gone.
void blobs_free_targets(BlobsScene* scene) {
    GLuint textures[] = {scene->targets.scene, scene->targets.floor, scene->targets.glow, scene->targets.blur};
    glDeleteTextures(4, textures);
    free_target_framebuffer(scene->framebuffers.scene);
    free_target_framebuffer(scene->framebuffers.glow);
    free_target_framebuffer(scene->framebuffers.blur);
    memset(&scene->targets, 0, sizeof scene->targets);
    memset(&scene->framebuffers, 0, sizeof scene->framebuffers);
}

// Builds what the scene's files make into the record: all but the render targets.
static void blobs_build_from_files(BlobsScene* scene) {
    // The other scene sets a clear colour of its own, so this one sets it on every build.
    glClearColor(BLOBS_CLEAR_RED, BLOBS_CLEAR_GREEN, BLOBS_CLEAR_BLUE, BLOBS_CLEAR_ALPHA);
    blobs_make_programs(scene);
    blobs_make_buffers(scene);
    blobs_get_tracks(scene);
    blobs_load_textures(scene);
}

// Releases what a build made in the record (the targets, when it holds them).
static void blobs_free_scene(BlobsScene* scene) {
    blobs_free_textures(scene);
    blobs_free_targets(scene);
    blobs_free_buffers(scene);
    blobs_delete_programs(scene);
}

// Writes straight into the live record without releasing what it holds, so a second build has to
// follow blobs_free.
void blobs_build(void) {
    blobs_build_from_files(&_blobs.scene);
    blobs_make_targets(&_blobs.scene);
}

void blobs_free(void) { blobs_free_scene(&_blobs.scene); }

bool blobs_reload(void) {
    // Built beside the scene in use, which keeps drawing if the new one cannot be had.
    BlobsScene fresh;
    // The targets are not built here, so without the zeroing a failed reload would pass garbage
    // names to blobs_free_targets.
    memset(&fresh, 0, sizeof fresh);
    // The build functions return nothing; whether a file failed between begin and end is learned
    // only from asset_reload_end.
    AssetReload reload = asset_reload_begin();
    blobs_build_from_files(&fresh);
    if (!asset_reload_end(reload)) {
        blobs_free_scene(&fresh);
        return false;
    }
    // No file shapes the targets (and every frame draws them whole), so the
    // new scene takes over those of the old one rather than making its own.
    BlobsScene* old = &_blobs.scene;
    if (old->framebuffers.scene != 0) {
        fresh.targets = old->targets;
        fresh.framebuffers = old->framebuffers;
        // Ownership has moved to the new record. If the old one kept these names, blobs_free_scene
        // below would delete the targets the new scene is about to draw into.
        memset(&old->targets, 0, sizeof old->targets);
        memset(&old->framebuffers, 0, sizeof old->framebuffers);
    } else {
        // Reached when the scene was never built or has been freed, so there are no targets to
        // take over.
        blobs_make_targets(&fresh);
    }
    // The old resources have to be released before the assignment overwrites their only names.
    // After it the live record owns everything in fresh, which must not be freed as well.
    blobs_free_scene(old);
    *old = fresh;
    return true;
}

// Prepares the scene framebuffer and returns the matrices that the field, houses, floor and
// compose steps share, so that they all see the same camera.
BlobsMatrices blobs_begin_frame(BlobsScene* scene, float row) {
    glBindFramebuffer(GL_FRAMEBUFFER, scene->framebuffers.scene);
    glDrawBuffers(2, BLOBS_DRAW_BUFFERS);
    // Clears both colour attachments, as both are draw buffers at this point, along with depth.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Culling is not turned off again in this file, so it is still enabled during the full-screen
    // passes.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);

    // The track values are used as Euler angles in radians: blobs_camera passes them to a
    // quaternion without conversion.
    float rx = (float)track_value_at(scene->tracks.rot_x, (double)row);
    float ry = (float)track_value_at(scene->tracks.rot_y, (double)row);
    float rz = (float)track_value_at(scene->tracks.rot_z, (double)row);
    return blobs_frame_matrices(rx, ry, rz);
}

// Computes the whole field on the CPU, uploads it and draws it twice, upright and mirrored.
// Filling the field also reseeds the random generator, which is what puts the houses in the same
// places every frame; blobs_draw_houses therefore has to follow with no other random draws in
// between.
void blobs_draw_field(BlobsScene* scene, const BlobsMatrices& m, float row) {
    glUseProgram(scene->programs.blob);
    set_uniform_matrix(scene->blob_locations.projection, m.projection);
    set_uniform_matrix(scene->blob_locations.modelview, m.field);
    set_uniform_matrix(scene->blob_locations.normalview, m.field_normal);
    glUniform1i(scene->blob_locations.texture, 0);

    glm::vec3 positions[BLOBS_BLOB_COUNT];
    // Each track gives the parameter t on a knot curve, and k selects how its axes are swapped. At
    // t = 0 the three positions come out as (0, 8.55, 0), (0, 0, 8.55) and (8.55, 0, 0), since 2 +
    // 1 = 3 is scaled by 2.85.
    for (int k = 0; k < BLOBS_BLOB_COUNT; k++) {
        Blob& blob = scene->scene_blobs[k];
        blob.position = blob_position(k, (float)track_value_at(blob.track, (double)row));
        positions[k] = blob.position;
    }
    // Each metaball adds strength / distance to a cell's field, which is capped at 1 and raised to
    // the tenth power for the cube size. With strength 4 and one ball counted alone, a cell at
    // distance 4 gets a full cube, at 4.5 a density of about 0.31, and at 5 the field of 0.8 falls
    // below the cutoff and gives none.
    float strength = (float)track_value_at(scene->tracks.radius, (double)row);
    // Writes every slot, giving empty cells cubes of size zero, so the vertex count is the same
    // each frame. The row only drives the glow: at row 9 beat group 2 flashes at half strength, as
    // 9 % 16 / 4 rounds down to 2 and 9 / 2 has a fraction of 0.5.
    blobs_fill_field(scene->cube_vertices, positions, strength, row);

    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene->textures.glow);
    glBindBuffer(GL_ARRAY_BUFFER, scene->buffers.cube);
    // Specifying the whole store again lets the driver hand out fresh memory instead of waiting
    // for draws still using the last frame's data. GL copies the array before returning, so the
    // next frame may overwrite it.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)BLOBS_FIELD_BYTES, scene->cube_vertices, GL_STREAM_DRAW);
    const GLsizei stride = sizeof(SceneVertex);
    // A vertex is nine floats: position, normal, texture coordinate and glow. The offsets refer to
    // the buffer bound above, so the cube buffer has to be bound first.
    point_attribute(scene->blob_locations.vertex, 3, stride, offsetof(SceneVertex, position));
    point_attribute(scene->blob_locations.normal, 3, stride, offsetof(SceneVertex, normal));
    point_attribute(scene->blob_locations.texcoords, 2, stride, offsetof(SceneVertex, texcoord));
    point_attribute(scene->blob_locations.glow, 1, stride, offsetof(SceneVertex, glow));
    glDrawArrays(GL_TRIANGLES, 0, BLOBS_FIELD_VERTEX_COUNT);

    // The mirror reverses every triangle's winding, so its outside faces are the back faces.
    glCullFace(GL_FRONT);
    // Only the matrices change; the mirror image reuses the uploaded vertices. The field is
    // centred 11 above the floor, so a cube 2 above its centre is drawn at height 13 and mirrored
    // at -13.
    set_uniform_matrix(scene->blob_locations.modelview, m.mirror_field);
    set_uniform_matrix(scene->blob_locations.normalview, m.mirror_field_normal);
    glDrawArrays(GL_TRIANGLES, 0, BLOBS_FIELD_VERTEX_COUNT);

    // Switched off so that the house and floor draws do not find arrays still enabled that point
    // into the cube buffer.
    disable_attribute(scene->blob_locations.vertex);
    disable_attribute(scene->blob_locations.normal);
    disable_attribute(scene->blob_locations.texcoords);
    disable_attribute(scene->blob_locations.glow);
}

// Draws one house placed by model, and its mirror image below the floor.
static void blobs_draw_house(const BlobsScene* scene, const glm::mat4& projection, const glm::mat4& model,
                             const glm::mat4& camera) {
    glm::mat4 modelview = camera * model;
    // Mirrored in world space about the floor at y = 0, before the camera is applied. blobs_mirror
    // flips only the y scale and y offset, which is enough for the plain translations used here; a
    // rotated model would need its whole y row negated.
    glm::mat4 mirror_modelview = camera * blobs_mirror(model);

    // The field's mirror pass leaves front faces culled, so this has to be set again.
    glCullFace(GL_BACK);
    glUseProgram(scene->programs.house);
    set_uniform_matrix(scene->house_locations.projection, projection);
    set_uniform_matrix(scene->house_locations.modelview, modelview);
    set_uniform_matrix(scene->house_locations.normalview, blobs_normal_matrix(modelview));
    set_uniform_matrix(scene->house_locations.camera, camera);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene->textures.house);
    glUniform1i(scene->house_locations.texture, 0);

    glBindBuffer(GL_ARRAY_BUFFER, scene->buffers.house);
    const GLsizei stride = sizeof(SceneVertex);
    point_attribute(scene->house_locations.vertex, 3, stride, offsetof(SceneVertex, position));
    point_attribute(scene->house_locations.normal, 3, stride, offsetof(SceneVertex, normal));
    point_attribute(scene->house_locations.texcoords, 2, stride, offsetof(SceneVertex, texcoord));
    glDrawArrays(GL_TRIANGLES, 0, scene->buffers.house_vertex_count);

    set_uniform_matrix(scene->house_locations.modelview, mirror_modelview);
    set_uniform_matrix(scene->house_locations.normalview, blobs_normal_matrix(mirror_modelview));
    glDrawArrays(GL_TRIANGLES, 0, scene->buffers.house_vertex_count);

    disable_attribute(scene->house_locations.vertex);
    disable_attribute(scene->house_locations.normal);
    disable_attribute(scene->house_locations.texcoords);
}

// Recomputes the placement every frame instead of storing it. Ring i has radius 30 + 6.5 i, so the
// third ring lies at 43, and each ring uses one random number for its phase and one per house.
void blobs_draw_houses(const BlobsScene* scene, const BlobsMatrices& m) {
    // The rings take their numbers from the generator right where the field left it.
    glm::vec3 houses[BLOBS_HOUSE_COUNT];
    blobs_place_houses(houses);
    for (int h = 0; h < BLOBS_HOUSE_COUNT; h++)
        blobs_draw_house(scene, m.projection, glm::translate(glm::mat4(1.0f), houses[h]), m.camera);
}

// Has to come after the mirror images, which it blends with, and before the blur, which reads the
// finished picture. The depth test is still on, so the floor does not cover cubes and houses
// standing nearer the camera.
void blobs_draw_floor(const BlobsScene* scene, const BlobsMatrices& m) {
    // Blended over the mirror images, keeping as much of them as the alpha they wrote.
    glCullFace(GL_BACK);
    glEnable(GL_BLEND);
    // Where the stored alpha is 0, as after the clear, the floor shows in full; where a mirror
    // image wrote 0.3, the result is 0.7 floor plus 0.3 image. Each of the two attachments is
    // blended by its own alpha.
    glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);

    glUseProgram(scene->programs.floor);
    set_uniform_matrix(scene->floor_locations.projection, m.projection);
    // The floor's vertices are already in world space, so the camera alone serves as its modelview
    // matrix.
    set_uniform_matrix(scene->floor_locations.modelview, m.camera);
    set_uniform_matrix(scene->floor_locations.normalview, m.camera_normal);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene->textures.brick_colour);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, scene->textures.brick_normal);
    glUniform1i(scene->floor_locations.colour_texture, 0);
    glUniform1i(scene->floor_locations.normal_texture, 1);

    glBindBuffer(GL_ARRAY_BUFFER, scene->buffers.floor);
    point_attribute(scene->floor_locations.vertex, 3, 3 * sizeof(float), 0);
    glDrawArrays(GL_TRIANGLES, 0, BLOBS_FLOOR_VERTEX_COUNT);

    glDisable(GL_BLEND);
    disable_attribute(scene->floor_locations.vertex);
    // The full-screen passes that follow need neither depth testing nor blending;
    // blobs_begin_frame turns the depth test back on.
    glDisable(GL_DEPTH_TEST);
}

// One blur pass from a texture into a framebuffer along a direction.
static void blobs_blur_pass(const BlobsScene* scene, GLuint framebuffer, GLuint source, float dx, float dy) {
    GLuint program = scene->programs.blur;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glUseProgram(program);
    glUniform2f(scene->blur_locations.resolution, (float)SCREEN_WIDTH, (float)SCREEN_HEIGHT);
    glUniform2f(scene->blur_locations.direction, dx, dy);
    glUniform1i(scene->blur_locations.texture, 0);
    draw_fullscreen_quad(program);
}

// Bounces the picture between two targets, since a pass cannot write the texture it reads. The
// horizontal pass comes last in each repeat, so the result ends up in targets.glow, where
// blobs_compose expects it.
void blobs_blur(const BlobsScene* scene) {
    for (int k = 0; k < BLOBS_BLUR_REPEATS; k++) {
        // The first repeat goes from scene to blur to glow, and later ones from glow to blur to
        // glow. The scene target is only read, so the sharp picture is still there for composing.
        GLuint source = k == 0 ? scene->targets.scene : scene->targets.glow;
        blobs_blur_pass(scene, scene->framebuffers.blur, source, 0.0f, 1.0f);
        blobs_blur_pass(scene, scene->framebuffers.glow, scene->targets.blur, 1.0f, 0.0f);
    }
}

// Combines the sharp picture, its blurred copy and the floor's second output into the window.
void blobs_compose(const BlobsScene* scene, const BlobsMatrices& m, float row) {
    GLuint compose = scene->programs.compose;
    bind_screen_framebuffer();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene->targets.scene);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, scene->targets.glow);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, scene->targets.floor);
    glUseProgram(compose);
    glUniform1i(scene->compose_locations.scene_texture, 0);
    glUniform1i(scene->compose_locations.glow_texture, 1);
    glUniform1i(scene->compose_locations.floor_texture, 2);
    set_uniform_matrix(scene->compose_locations.camera_normal, m.camera_normal);
    glUniform1f(scene->compose_locations.row, row);
    draw_fullscreen_quad(compose);

    // Unbinds the targets so that none is still bound for sampling when the next frame draws into
    // it. The loop works because the GL_TEXTUREn constants are consecutive.
    for (GLenum unit = GL_TEXTURE0; unit <= GL_TEXTURE2; unit++) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void blobs_render(void) { blobs_render_at_row(music_current_row()); }

// Needs a built scene. The order of the steps matters: the field seeds the numbers the houses use,
// the floor blends over both sets of mirror images, and the blur and compose passes read what was
// drawn before them.
void blobs_render_at_row(float row) {
    BlobsScene* scene = &_blobs.scene;
    BlobsMatrices m = blobs_begin_frame(scene, row);
    blobs_draw_field(scene, m, row);
    blobs_draw_houses(scene, m);
    blobs_draw_floor(scene, m);
    blobs_blur(scene);
    blobs_compose(scene, m, row);
}
