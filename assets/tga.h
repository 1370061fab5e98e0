// Uncompressed true-colour TGA images and the textures made from them.
#pragma once

#include <glad/gl.h>

// Reads an uncompressed 24- or 32-bit TGA. Returns its pixels (B, G, R[, A], rows
// in file order) in a block the caller releases with free(), or null with a message.
// Negative sizes and byte counts beyond a signed 32-bit int are refused unallocated.
unsigned char* read_tga(const char* path, int* width, int* height, int* has_alpha);
// A mipmapped, repeating texture from a TGA file, or 0 (with messages) on failure.
GLuint texture_from_tga(const char* path);
