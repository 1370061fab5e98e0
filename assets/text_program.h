// The scroll text's GPU program, from its two shader files.
#pragma once

#include <glad/gl.h>

#define TEXT_VERTEX_PATH "shaders/text.vert.glsl"
#define TEXT_FRAGMENT_PATH "shaders/text.frag.glsl"

// Builds the text program, printing progress and driver logs on stdout. Never
// fails the process: returns 0 only when the vertex shader file is missing
// (after waiting for one character, except during a reload).
GLuint load_text_program(void);
