// Shader toolbox: whole-file reads, compiling and linking with fatal errors,
// float render targets and the fullscreen quad every post-processing pass draws.
#include "assets/shader.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum {
    SHADER_LOG_SIZE = 65536,  // info-log buffer on the stack of compile and link
    SHADER_EXIT_FATAL = -1,
};

// The unit square as two counter-clockwise triangles of "pos" (x, y) pairs.
static const GLfloat SHADER_QUAD_VERTICES[12] = {
    0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f,
    0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f,
};

static struct {
    GLuint quad_buffer;  // made by the first draw_fullscreen_quad, kept for the run
} _shader;

const char fullscreen_vertex_source[] =
    "#version 150\n\nin vec2 pos;\nout vec2 texcoord;\n"
    "void main(void){gl_Position=vec4(pos*2.0f-1.0f, 0.0f, 1.0f);texcoord=pos;}\n";

// Ends the process after a shader error, once the user has pressed a key.
[[noreturn]] static void shader_fail(void) {
    getchar();
    exit(SHADER_EXIT_FATAL);
}

// Reads a whole file into a heap block with a zero byte after it (release with free()).
char* read_text_file(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) exit(SHADER_EXIT_FATAL);
    fseek(file, 0, SEEK_END);
    long position = ftell(file);
    // Sizes are kept in an int; a file that cannot be measured or is too big
    // for one cannot be read whole, so it takes the same exit as a short read.
    if (position < 0 || position >= INT_MAX) exit(SHADER_EXIT_FATAL);
    int size = (int)position;
    fseek(file, 0, SEEK_SET);
    char* text = (char*)malloc((size_t)size + 1);
    if (!text) exit(SHADER_EXIT_FATAL);
    if (fread(text, 1, (size_t)size, file) < (size_t)size) exit(SHADER_EXIT_FATAL);
    fclose(file);
    text[size] = 0;
    return text;
}

// Compiles a shader; prints its log; on failure waits for one character and exits.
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
        fprintf(stderr, "(closing)\n");
        shader_fail();
    }
    return shader;
}

// compile_shader on a file's text.
GLuint compile_shader_file(const char* path, GLenum type) {
    char* text = read_text_file(path);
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
    }
    return program;
}

// Links two shaders; on failure prints the log, waits for one character and exits.
GLuint link_program(GLuint first, GLuint second) {
    GLuint program = glCreateProgram();
    glAttachShader(program, first);
    glAttachShader(program, second);
    return shader_link(program);
}

// link_program with fragment outputs 0 and 1 bound to names[0] and names[1] first.
GLuint link_program_with_outputs(GLuint first, GLuint second, const char* const names[2]) {
    GLuint program = glCreateProgram();
    glAttachShader(program, first);
    glAttachShader(program, second);
    glBindFragDataLocation(program, 0, names[0]);
    glBindFragDataLocation(program, 1, names[1]);
    return shader_link(program);
}

// The built-in fullscreen vertex shader linked with a fragment shader file.
GLuint make_fullscreen_program(const char* fragment_path) {
    char* text = read_text_file(fragment_path);
    GLuint vertex = compile_shader(GL_VERTEX_SHADER, fullscreen_vertex_source);
    GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, text);
    GLuint program = link_program(vertex, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    free(text);
    return program;
}

// A 1920x1080 RGBA32F texture, left bound to GL_TEXTURE_2D.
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

// A framebuffer drawing into the texture with its own depth renderbuffer; left bound.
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

// Deletes a framebuffer made by make_target_framebuffer together with its depth renderbuffer.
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

// Draws the two triangles covering the viewport with the program's attribute "pos".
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
