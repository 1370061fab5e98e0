// OBJ text from an indexed mesh.
#include "tools/common/obj_write.h"

#include <cstdarg>
#include <cstdio>

#include "base/files.h"

// Appends printf-style text to out.
static void obj_append(std::string& out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needed, not what it stored, so the count is
    // capped at the 255 characters that fit before the terminator. A negative result means a
    // formatting error and appends nothing.
    if (n > 0) out.append(line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

std::string obj_format(const ObjMesh& mesh, const std::string& name, const std::string& comment, ObjDigits digits) {
    std::string out;
    size_t start = 0;
    while (start < comment.size()) {
        size_t end = comment.find('\n', start);
        if (end == std::string::npos) end = comment.size();
        out += "# " + comment.substr(start, end - start) + "\n";
        // Stepping past the newline also ends the loop when none was found, as start becomes size
        // + 1. A comment ending in a newline gets no extra "# " line.
        start = end + 1;
    }
    out += "o " + name + "\n";
    for (const ObjVertex& v : mesh.vertices)
        obj_append(out, "v %.*f %.*f %.*f\n", digits.position, v.position[0], digits.position, v.position[1],
                   digits.position, v.position[2]);
    for (const ObjVertex& v : mesh.vertices)
        obj_append(out, "vt %.*f %.*f\n", digits.texcoord, v.texcoord[0], digits.texcoord, v.texcoord[1]);
    for (const ObjVertex& v : mesh.vertices)
        obj_append(out, "vn %.*f %.*f %.*f\n", digits.normal, v.normal[0], digits.normal, v.normal[1], digits.normal,
                   v.normal[2]);
    // Testing t + 2 leaves out an incomplete last triangle: 7 corners give two faces.
    for (size_t t = 0; t + 2 < mesh.corners.size(); t += 3) {
        // OBJ counts from 1. One number serves v, vt and vn because the loops above each write one
        // line per vertex in the same order.
        int a = mesh.corners[t] + 1, b = mesh.corners[t + 1] + 1, c = mesh.corners[t + 2] + 1;
        obj_append(out, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c);
    }
    return out;
}

bool obj_write(const std::string& path, const ObjMesh& mesh, const std::string& name, const std::string& comment,
               ObjDigits digits) {
    std::string text = obj_format(mesh, name, comment, digits);
    return write_file_atomically(path.c_str(), text.data(), text.size());
}
