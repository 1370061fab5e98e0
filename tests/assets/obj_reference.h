// A plain formatted-input OBJ reader that parse_obj must agree with, byte for
// byte: the line formats go straight to fscanf on a stream over the bytes.
// Shared by the OBJ tests and the OBJ fuzz target. It prints nothing.
#pragma once

#include <glm/glm.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

// Parses bytes as parse_obj does; false when they are rejected.
inline bool obj_reference_parse(const char* bytes, size_t size, std::vector<glm::vec3>& positions,
                                std::vector<glm::vec2>& texcoords, std::vector<glm::vec3>& normals) {
    if (size == 0) return true;
    FILE* file = fmemopen(const_cast<char*>(bytes), size, "r");
    if (!file) return false;
    std::vector<glm::vec3> file_positions, file_normals;
    std::vector<glm::vec2> file_texcoords;
    std::vector<int> indices;  // position, texcoord, normal per corner
    for (;;) {
        char head[128];
        // The head's length is measured on the stream: it may hold zero bytes.
        if (fscanf(file, " ") == EOF) break;
        long start = ftell(file);
        if (fscanf(file, "%127s", head) == EOF) break;
        long length = ftell(file) - start;
        int next = getc(file);
        if (next != EOF) ungetc(next, file);
        if (length == 127 && next != EOF && !isspace(next)) {
            // The rest of an over-long token belongs to it, not to a new line head.
            if (fscanf(file, "%*[^ \t\n\v\f\r]") == EOF) {}
            head[0] = 0;
        }
        if (strcmp(head, "v") == 0) {
            glm::vec3 v(0.0f);
            if (fscanf(file, "%f %f %f\n", &v.x, &v.y, &v.z)) {}
            file_positions.push_back(v);
        } else if (strcmp(head, "vt") == 0) {
            glm::vec2 t(0.0f);
            if (fscanf(file, "%f %f\n", &t.x, &t.y)) {}
            file_texcoords.push_back(t);
        } else if (strcmp(head, "vn") == 0) {
            glm::vec3 n(0.0f);
            if (fscanf(file, "%f %f %f\n", &n.x, &n.y, &n.z)) {}
            file_normals.push_back(n);
        } else if (strcmp(head, "f") == 0) {
            int i[9];
            if (fscanf(file, "%d/%d/%d %d/%d/%d %d/%d/%d\n", &i[0], &i[1], &i[2], &i[3], &i[4], &i[5], &i[6],
                       &i[7], &i[8]) != 9) {
                fclose(file);
                return false;
            }
            indices.insert(indices.end(), i, i + 9);
        } else {
            char skip[1000];
            if (fgets(skip, sizeof skip, file)) {}
        }
    }
    fclose(file);
    for (size_t k = 0; k < indices.size(); k += 3) {
        if (indices[k] < 1 || (size_t)indices[k] > file_positions.size()) return false;
        if (indices[k + 1] < 1 || (size_t)indices[k + 1] > file_texcoords.size()) return false;
        if (indices[k + 2] < 1 || (size_t)indices[k + 2] > file_normals.size()) return false;
    }
    for (size_t k = 0; k < indices.size(); k += 3) {
        positions.push_back(file_positions[indices[k] - 1]);
        texcoords.push_back(file_texcoords[indices[k + 1] - 1]);
        normals.push_back(file_normals[indices[k + 2] - 1]);
    }
    return true;
}
