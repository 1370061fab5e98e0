// Uncompressed true-colour TGA images and the textures made from them.
#pragma once

#include <glad/gl.h>

#include <cstddef>

// Parses an uncompressed 24- or 32-bit TGA held in memory. Returns its pixels
// (B, G, R[, A], rows in file order) in a block the caller releases with free(),
// or null with a message on stderr naming the image by name. Negative sizes,
// byte counts beyond a signed 32-bit int and images longer than the bytes that
// hold them are refused before any pixel block is allocated.
unsigned char* parse_tga(const unsigned char* bytes, size_t size, const char* name, int* width, int* height,
                         int* has_alpha);
// parse_tga on a file's bytes; null with a message when the file cannot be read.
unsigned char* read_tga(const char* path, int* width, int* height, int* has_alpha);
// A mipmapped, repeating texture from a TGA file, or 0 (with messages) on failure.
GLuint texture_from_tga(const char* path);
