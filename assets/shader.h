// Shader toolbox, float render targets, and the small drawing helpers every
// scene shares: buffers, attributes and uniforms.
#pragma once

#include <glad/gl.h>

#include <cstddef>

#include <glm/glm.hpp>

#include "base/screen.h"

// The built-in fullscreen vertex shader: attribute "pos" in 0..1, output "texcoord".
extern const char fullscreen_vertex_source[];

// A failure of the functions below goes as the readers' mode says
// (assets/asset_load.h): as the demo starts it ends the process; during a
// reload the same log is printed, the failure counted and 0 (or null) returned.

// Reads a whole file into a heap block with a zero byte after it (release with free()).
// Ends the process when the file cannot be read whole (during a reload: one
// line on stderr, and null).
char* read_text_file(const char* path);
// Compiles a shader; prints its log; on failure waits for one character and exits.
GLuint compile_shader(GLenum type, const char* source);
// compile_shader on a file's text.
GLuint compile_shader_file(const char* path, GLenum type);
// Links two shaders; on failure prints the log, waits for one character and exits.
GLuint link_program(GLuint first, GLuint second);
// link_program with fragment outputs 0 and 1 bound to names[0] and names[1] first.
GLuint link_program_with_outputs(GLuint first, GLuint second, const char* const names[2]);
// Compiles two shader files and links them, attached in argument order, binding
// fragment outputs 0 and 1 to outputs[0] and outputs[1] first when outputs is
// given; the shader objects are deleted. A file whose name ends in ".vert.glsl"
// is a vertex shader, any other a fragment shader.
GLuint link_program_files(const char* first_path, const char* second_path, const char* const outputs[2]);
// The built-in fullscreen vertex shader linked with a fragment shader file
// (vertex shader first), binding the two fragment outputs when outputs is given.
GLuint make_fullscreen_program(const char* fragment_path, const char* const outputs[2] = nullptr);
// A 1920x1080 RGBA32F texture, left bound to GL_TEXTURE_2D.
GLuint make_float_target(void);
// A framebuffer drawing into the texture with its own depth renderbuffer; left bound.
GLuint make_target_framebuffer(GLuint texture);
// Deletes a framebuffer made by make_target_framebuffer together with its depth renderbuffer.
void free_target_framebuffer(GLuint framebuffer);
// Makes the passes that finish a frame draw into a framebuffer of the picture's
// size instead of the window (0, the window, is where they draw unless told).
void set_screen_framebuffer(GLuint framebuffer);
// Binds the framebuffer the frame's last passes and the overlay draw into.
void bind_screen_framebuffer(void);
// Draws the two triangles covering the viewport with the program's attribute "pos".
void draw_fullscreen_quad(GLuint program);

// An array buffer holding a copy of the bytes (data may be null: the size is
// reserved), left bound to GL_ARRAY_BUFFER.
GLuint make_array_buffer(const void* data, size_t size, GLenum usage);
// Enables and points one float attribute of the bound array buffer; an
// attribute the program does not use (location -1) is skipped.
void point_attribute(GLint location, GLint components, GLsizei stride, size_t offset);
// Disables an attribute enabled by point_attribute (skips location -1).
void disable_attribute(GLint location);
// Uploads one matrix to a uniform of the current program, untransposed.
void set_uniform_matrix(GLint location, const glm::mat4& matrix);
// Uploads one four-component vector to a uniform of the current program.
void set_uniform_vec4(GLint location, const glm::vec4& vector);
