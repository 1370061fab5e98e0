// Wavefront OBJ reader: triangle soups of positions, texture coordinates and normals.
#pragma once

#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

// Parses OBJ text held in memory: appends one entry per face corner to each
// array (faces in the text's order and winding). Returns false, appending
// nothing, when a face line cannot be read or a face index names no entry of
// its list. Prints nothing.
bool parse_obj(const char* bytes, size_t size, std::vector<glm::vec3>& positions, std::vector<glm::vec2>& texcoords,
               std::vector<glm::vec3>& normals);
// parse_obj on a file, announcing the read on stdout. Returns false when the
// file cannot be read (after waiting for one character, except during a
// reload) or parsed, with a message.
bool read_obj(const char* path, std::vector<glm::vec3>& positions, std::vector<glm::vec2>& texcoords,
              std::vector<glm::vec3>& normals);
