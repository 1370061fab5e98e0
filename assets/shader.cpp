// Shader toolbox: whole-file reads, compiling and linking (fatal errors as the
// demo starts, reported ones during a live reload), float render targets and
// the fullscreen quad every post-processing pass draws.
#include "assets/shader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/asset_load.h"
#include "base/files.h"
#include "base/status.h"

enum {
    SHADER_LOG_SIZE = 65536,  // info-log buffer on the stack of compile and link
};

// The name ending that marks a vertex shader file.
#define SHADER_VERTEX_SUFFIX ".vert.glsl"

// The unit square as two counter-clockwise triangles of "pos" (x, y) pairs.
static const GLfloat SHADER_QUAD_VERTICES[12] = {
    0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f,
    0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f,
};

static struct {
    GLuint quad_buffer;         // made by the first draw_fullscreen_quad, kept for the run
    GLuint screen_framebuffer;  // where the passes that finish a frame draw: 0 is the window
} _shader;

const char fullscreen_vertex_source[] =
    "#version 150\n\nin vec2 pos;\nout vec2 texcoord;\n"
    "void main(void){gl_Position=vec4(pos*2.0f-1.0f, 0.0f, 1.0f);texcoord=pos;}\n";

// Counts a shader error; as the demo starts, ends the process once the user
// has pressed a key. During a reload it returns, and the caller gives up the object.
static void shader_fail(void) {
    asset_load_failed();
    if (asset_load_mode() == ASSET_LOAD_RELOAD) return;
    getchar();
    exit(STATUS_FATAL);
}

char* read_text_file(const char* path) {
    std::string bytes;
    // Sizes are kept in an int; a file too big for one cannot be read whole,
    // so it takes the same exit as a file that cannot be read.
    bool whole = read_whole_file(path, &bytes);
    if (!whole || bytes.size() >= INT_MAX) {
        if (asset_load_mode() == ASSET_LOAD_START) exit(STATUS_FATAL);
        // An editor that deletes and writes anew leaves a moment without the file.
        fprintf(stderr, "%s: cannot be read: %s\n", path, whole ? "too large" : strerror(errno));
        fflush(stderr);
        asset_load_failed();
        return nullptr;
    }
    char* text = (char*)malloc(bytes.size() + 1);
    if (!text) exit(STATUS_FATAL);
    memcpy(text, bytes.data(), bytes.size());
    text[bytes.size()] = 0;
    return text;
}

GLuint compile_shader(GLenum type, const char* source) {
    GLint length = (GLint)strlen(source);
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    char log[SHADER_LOG_SIZE];
    log[0] = 0;
    glGetShaderInfoLog(shader, SHADER_LOG_SIZE - 1, nullptr, log);
    if (log[0] != 0) {
        fprintf(stderr, "Shader compile log:\n");
        fprintf(stderr, "%s", log);
    }
    if (status == GL_FALSE) {
        if (asset_load_mode() == ASSET_LOAD_START) fprintf(stderr, "(closing)\n");
        shader_fail();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint compile_shader_file(const char* path, GLenum type) {
    char* text = read_text_file(path);
    if (!text) return 0;
    GLuint shader = compile_shader(type, text);
    free(text);
    return shader;
}

// Links an assembled program; on failure prints the log, waits for one character and exits.
static GLuint shader_link(GLuint program) {
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_FALSE) {
        fprintf(stderr, "Shader link error.\n");
        char log[SHADER_LOG_SIZE];
        log[0] = 0;
        glGetProgramInfoLog(program, SHADER_LOG_SIZE - 1, nullptr, log);
        fprintf(stderr, "%s", log);
        shader_fail();
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

GLuint link_program(GLuint first, GLuint second) {
    GLuint program = glCreateProgram();
    glAttachShader(program, first);
    glAttachShader(program, second);
    return shader_link(program);
}

GLuint link_program_with_outputs(GLuint first, GLuint second, const char* const names[2]) {
    GLuint program = glCreateProgram();
    glAttachShader(program, first);
    glAttachShader(program, second);
    glBindFragDataLocation(program, 0, names[0]);
    glBindFragDataLocation(program, 1, names[1]);
    return shader_link(program);
}

// Links two shaders in argument order, with the outputs bound when given, and
// deletes them; 0 when either is missing (a reload's failed compile) or the link fails.
static GLuint shader_link_and_delete(GLuint first, GLuint second, const char* const outputs[2]) {
    GLuint program = 0;
    if (first != 0 && second != 0)
        program = outputs ? link_program_with_outputs(first, second, outputs) : link_program(first, second);
    glDeleteShader(first);
    glDeleteShader(second);
    return program;
}

// The stage of a shader file, told by its name.
static GLenum shader_type_of(const char* path) {
    size_t length = strlen(path), suffix = strlen(SHADER_VERTEX_SUFFIX);
    bool vertex = length >= suffix && strcmp(path + length - suffix, SHADER_VERTEX_SUFFIX) == 0;
    return vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
}

GLuint link_program_files(const char* first_path, const char* second_path, const char* const outputs[2]) {
    GLuint first = compile_shader_file(first_path, shader_type_of(first_path));
    GLuint second = compile_shader_file(second_path, shader_type_of(second_path));
    return shader_link_and_delete(first, second, outputs);
}

GLuint make_fullscreen_program(const char* fragment_path, const char* const outputs[2]) {
    // Read before any GL object exists, so a missing file leaves nothing behind.
    char* text = read_text_file(fragment_path);
    if (!text) return 0;
    GLuint vertex = compile_shader(GL_VERTEX_SHADER, fullscreen_vertex_source);
    GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, text);
    free(text);
    return shader_link_and_delete(vertex, fragment, outputs);
}

GLuint make_float_target(void) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, SCREEN_WIDTH, SCREEN_HEIGHT, 0, GL_RGBA, GL_FLOAT, nullptr);
    return texture;
}

GLuint make_target_framebuffer(GLuint texture) {
    GLint width = 0;
    GLint height = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glBindTexture(GL_TEXTURE_2D, 0);

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);

    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    return framebuffer;
}

void free_target_framebuffer(GLuint framebuffer) {
    if (framebuffer == 0) return;
    // The renderbuffer's name is known only to the framebuffer, so ask it; the
    // caller's framebuffer binding is put back unless it was this one.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLint type = GL_NONE;
    GLint depth = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_RENDERBUFFER) {
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &depth);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)previous == framebuffer ? 0 : (GLuint)previous);
    glDeleteFramebuffers(1, &framebuffer);
    if (depth != 0) {
        GLuint renderbuffer = (GLuint)depth;
        glDeleteRenderbuffers(1, &renderbuffer);
    }
}

void set_screen_framebuffer(GLuint framebuffer) { _shader.screen_framebuffer = framebuffer; }

void bind_screen_framebuffer(void) { glBindFramebuffer(GL_FRAMEBUFFER, _shader.screen_framebuffer); }

void draw_fullscreen_quad(GLuint program) {
    glUseProgram(program);
    if (_shader.quad_buffer == 0) {
        glGenBuffers(1, &_shader.quad_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, _shader.quad_buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof SHADER_QUAD_VERTICES, SHADER_QUAD_VERTICES, GL_STATIC_DRAW);
    }
    GLuint pos = (GLuint)glGetAttribLocation(program, "pos");
    glBindBuffer(GL_ARRAY_BUFFER, _shader.quad_buffer);
    glEnableVertexAttribArray(pos);
    glVertexAttribPointer(pos, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(GLfloat), nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glDisableVertexAttribArray(pos);
}

GLuint make_array_buffer(const void* data, size_t size, GLenum usage) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)size, data, usage);
    return buffer;
}

void point_attribute(GLint location, GLint components, GLsizei stride, size_t offset) {
    if (location < 0) return;
    glEnableVertexAttribArray((GLuint)location);
    glVertexAttribPointer((GLuint)location, components, GL_FLOAT, GL_FALSE, stride, (const void*)offset);
}

void disable_attribute(GLint location) {
    if (location >= 0) glDisableVertexAttribArray((GLuint)location);
}

void set_uniform_matrix(GLint location, const glm::mat4& matrix) {
    glUniformMatrix4fv(location, 1, GL_FALSE, &matrix[0][0]);
}

void set_uniform_vec4(GLint location, const glm::vec4& vector) {
    glUniform4f(location, vector.x, vector.y, vector.z, vector.w);
}
