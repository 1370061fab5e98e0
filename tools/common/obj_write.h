// Writes Wavefront OBJ meshes, the only model format the demo reads.
#pragma once

#include <string>
#include <vector>

// One vertex: its v, vt and vn lines share its index.
struct ObjVertex {
    double position[3];
    double texcoord[2];
    double normal[3];
};

// An indexed triangle mesh; faces are counter-clockwise seen from outside.
struct ObjMesh {
    std::vector<ObjVertex> vertices;
    std::vector<int> corners;  // three per triangle, 0-based
};

// Decimal places written for each kind of number.
struct ObjDigits {
    int position;
    int texcoord;
    int normal;
};

// The mesh as OBJ text: each line of comment after "# ", "o NAME", every v,
// then every vt, every vn, and one "f a/a/a b/b/b c/c/c" line per triangle.
std::string obj_format(const ObjMesh& mesh, const std::string& name, const std::string& comment, ObjDigits digits);
// obj_format written atomically to path; false (with errno set) when it cannot be written.
bool obj_write(const std::string& path, const ObjMesh& mesh, const std::string& name, const std::string& comment,
               ObjDigits digits);
