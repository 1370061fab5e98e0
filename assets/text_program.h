// The scroll text's GPU program, from "shaders/text.vert.glsl" and "shaders/text.frag.glsl".
#pragma once

#include <glad/gl.h>

// Builds the text program, printing progress and driver logs on stdout. Never
// fails the process: returns 0 only when the vertex shader file is missing.
GLuint load_text_program(void);
