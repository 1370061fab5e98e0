// Wavefront OBJ reader: triangle soups of positions, texture coordinates and normals.
#pragma once

#include <glm/glm.hpp>
#include <vector>

// Appends one entry per face corner to each array (faces in file order and
// winding). Returns false, appending nothing, when the file cannot be opened, a
// face line cannot be read or a face index names no entry of its list.
bool read_obj(const char* path, std::vector<glm::vec3>& positions, std::vector<glm::vec2>& texcoords,
              std::vector<glm::vec3>& normals);
