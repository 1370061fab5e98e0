// Shader toolbox and float render targets.
#pragma once

#include <glad/gl.h>

#include "base/screen.h"

// The built-in fullscreen vertex shader: attribute "pos" in 0..1, output "texcoord".
extern const char fullscreen_vertex_source[];

// Reads a whole file into a heap block with a zero byte after it (release with free()).
// Ends the process when the file cannot be read whole.
char* read_text_file(const char* path);
// Compiles a shader; prints its log; on failure waits for one character and exits.
GLuint compile_shader(GLenum type, const char* source);
// compile_shader on a file's text.
GLuint compile_shader_file(const char* path, GLenum type);
// Links two shaders; on failure prints the log, waits for one character and exits.
GLuint link_program(GLuint first, GLuint second);
// link_program with fragment outputs 0 and 1 bound to names[0] and names[1] first.
GLuint link_program_with_outputs(GLuint first, GLuint second, const char* const names[2]);
// The built-in fullscreen vertex shader linked with a fragment shader file.
GLuint make_fullscreen_program(const char* fragment_path);
// A 1920x1080 RGBA32F texture, left bound to GL_TEXTURE_2D.
GLuint make_float_target(void);
// A framebuffer drawing into the texture with its own depth renderbuffer; left bound.
GLuint make_target_framebuffer(GLuint texture);
// Deletes a framebuffer made by make_target_framebuffer together with its depth renderbuffer.
void free_target_framebuffer(GLuint framebuffer);
// Draws the two triangles covering the viewport with the program's attribute "pos".
void draw_fullscreen_quad(GLuint program);
