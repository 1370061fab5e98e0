// Writes the trithing scene's three models: a sculpted, twisted high-triangle
// shell, a torus knot nested inside it and a long crystal through the knot.
//
// usage: trithing_data OUTPUT_DIRECTORY
//
// Every model is centred on y = 0.5, which the scene's vertical stretch keeps
// in place, and every face corner carries a position, a texture coordinate and
// a normal. The output is the same on every run.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "tools/common/obj_write.h"

struct Vec3 {
    double x, y, z;
};

struct Vertex {
    Vec3 position;
    double u, v;
    Vec3 normal;
};

// An indexed triangle mesh; faces are counter-clockwise seen from outside.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<int> corners;  // three per triangle
};

enum {
    TRITHING_DATA_SHELL_SUBDIVISIONS = 5,  // 20 * 4^5 = 20480 triangles
    TRITHING_DATA_KNOT_SEGMENTS = 384,
    TRITHING_DATA_KNOT_SIDES = 16,
    TRITHING_DATA_CRYSTAL_SIDES = 6,
};

static const double TRITHING_DATA_PI = 3.14159265358979323846;
// Decimal places of the models' numbers.
static const ObjDigits TRITHING_DATA_OBJ_DIGITS = {6, 6, 6};
static const double TRITHING_DATA_CENTRE_Y = 0.5;
static const double TRITHING_DATA_KNOT_RING = 0.95;    // radius of the circle the knot winds round
static const double TRITHING_DATA_KNOT_WOBBLE = 0.45;  // how far it winds away from that circle

static Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static Vec3 mul(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
static double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
static Vec3 normalize(Vec3 a) { return mul(a, 1.0 / std::sqrt(dot(a, a))); }

// Appends a triangle, turning it so its winding agrees with its corners' normals.
static void add_triangle(Mesh& mesh, int a, int b, int c) {
    const std::vector<Vertex>& v = mesh.vertices;
    Vec3 face = cross(sub(v[b].position, v[a].position), sub(v[c].position, v[a].position));
    Vec3 normals = add(add(v[a].normal, v[b].normal), v[c].normal);
    if (dot(face, normals) < 0.0) std::swap(b, c);
    mesh.corners.insert(mesh.corners.end(), {a, b, c});
}

// Replaces every normal with the area-weighted mean of its faces' normals.
static void smooth_normals(Mesh& mesh) {
    std::vector<Vec3> sums(mesh.vertices.size(), Vec3{0.0, 0.0, 0.0});
    for (size_t t = 0; t < mesh.corners.size(); t += 3) {
        int a = mesh.corners[t], b = mesh.corners[t + 1], c = mesh.corners[t + 2];
        Vec3 face = cross(sub(mesh.vertices[b].position, mesh.vertices[a].position),
                          sub(mesh.vertices[c].position, mesh.vertices[a].position));
        for (int corner : {a, b, c}) sums[corner] = add(sums[corner], face);
    }
    for (size_t i = 0; i < sums.size(); i++) mesh.vertices[i].normal = normalize(sums[i]);
}

// The unit icosphere: an icosahedron with every face split into four, repeatedly.
static void icosphere(int subdivisions, std::vector<Vec3>& points, std::vector<int>& faces) {
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    points = {{-1, g, 0}, {1, g, 0}, {-1, -g, 0}, {1, -g, 0}, {0, -1, g}, {0, 1, g},
              {0, -1, -g}, {0, 1, -g}, {g, 0, -1}, {g, 0, 1}, {-g, 0, -1}, {-g, 0, 1}};
    for (Vec3& p : points) p = normalize(p);
    faces = {0, 11, 5, 0, 5,  1, 0, 1, 7, 0, 7,  10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8,
             3, 9,  4, 3, 4,  2, 3, 2, 6, 3, 6,  8,  3, 8,  9,  4, 9, 5, 2, 4,  11, 6, 2,  10, 8,  6, 7, 9, 8, 1};
    for (int level = 0; level < subdivisions; level++) {
        std::map<std::pair<int, int>, int> midpoints;
        auto midpoint = [&](int a, int b) {
            std::pair<int, int> key(std::min(a, b), std::max(a, b));
            auto found = midpoints.find(key);
            if (found != midpoints.end()) return found->second;
            points.push_back(normalize(mul(add(points[a], points[b]), 0.5)));
            int index = (int)points.size() - 1;
            midpoints[key] = index;
            return index;
        };
        std::vector<int> finer;
        for (size_t t = 0; t < faces.size(); t += 3) {
            int a = faces[t], b = faces[t + 1], c = faces[t + 2];
            int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            finer.insert(finer.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
        }
        faces.swap(finer);
    }
}

// The outer shell: an ovoid with twisted ribs and slow swells, 20480 triangles.
static Mesh make_shell(void) {
    std::vector<Vec3> directions;
    std::vector<int> faces;
    icosphere(TRITHING_DATA_SHELL_SUBDIVISIONS, directions, faces);
    Mesh mesh;
    for (const Vec3& d : directions) {
        double azimuth = std::atan2(d.z, d.x);
        double band = std::sqrt(std::max(0.0, 1.0 - d.y * d.y));
        double ribs = 0.07 * std::sin(9.0 * azimuth + 7.0 * d.y) * band;
        double swells = 0.09 * std::sin(3.0 * azimuth - 2.5 * d.y + 0.7) * std::cos(2.0 * d.y);
        double waist = 1.0 - 0.06 * std::exp(-8.0 * d.y * d.y);
        double r = (1.0 + ribs + swells) * waist;
        Vertex v;
        v.position = {d.x * r * 2.3, TRITHING_DATA_CENTRE_Y + d.y * r * 2.0, d.z * r * 2.3};
        v.u = azimuth / (2.0 * TRITHING_DATA_PI) + 0.5;
        v.v = d.y * 0.5 + 0.5;
        v.normal = d;
        mesh.vertices.push_back(v);
    }
    for (size_t t = 0; t < faces.size(); t += 3) add_triangle(mesh, faces[t], faces[t + 1], faces[t + 2]);
    smooth_normals(mesh);
    return mesh;
}

// A point of the (2, 3) torus knot lying on its side, at parameter t in [0, 2 pi).
static Vec3 knot_point(double t) {
    double r = TRITHING_DATA_KNOT_RING + TRITHING_DATA_KNOT_WOBBLE * std::cos(3.0 * t);
    double y = TRITHING_DATA_CENTRE_Y + TRITHING_DATA_KNOT_WOBBLE * 1.2 * std::sin(3.0 * t);
    return {r * std::cos(2.0 * t), y, r * std::sin(2.0 * t)};
}

// The middle layer: a tube around the torus knot.
static Mesh make_knot(void) {
    const int segments = TRITHING_DATA_KNOT_SEGMENTS, sides = TRITHING_DATA_KNOT_SIDES;
    const double tube = 0.25, step = 2.0 * TRITHING_DATA_PI / segments;
    Mesh mesh;
    for (int i = 0; i < segments; i++) {
        double t = i * step;
        Vec3 centre = knot_point(t);
        Vec3 tangent = normalize(sub(knot_point(t + 0.5 * step), knot_point(t - 0.5 * step)));
        // The frame leans on the direction away from the knot's core circle,
        // which is never along the tangent.
        Vec3 core = {TRITHING_DATA_KNOT_RING * std::cos(2.0 * t), TRITHING_DATA_CENTRE_Y,
                     TRITHING_DATA_KNOT_RING * std::sin(2.0 * t)};
        Vec3 outward = sub(centre, core);
        Vec3 binormal = normalize(cross(tangent, outward));
        Vec3 normal = cross(binormal, tangent);
        for (int j = 0; j < sides; j++) {
            double a = 2.0 * TRITHING_DATA_PI * j / sides;
            Vec3 n = add(mul(normal, std::cos(a)), mul(binormal, std::sin(a)));
            Vertex v;
            v.position = add(centre, mul(n, tube));
            v.u = (double)i / segments;
            v.v = (double)j / sides;
            v.normal = n;
            mesh.vertices.push_back(v);
        }
    }
    for (int i = 0; i < segments; i++) {
        int next = (i + 1) % segments;
        for (int j = 0; j < sides; j++) {
            int k = (j + 1) % sides;
            int a = i * sides + j, b = next * sides + j, c = next * sides + k, d = i * sides + k;
            add_triangle(mesh, a, b, c);
            add_triangle(mesh, a, c, d);
        }
    }
    return mesh;
}

// Appends a flat-shaded triangle with its own three vertices.
static void add_facet(Mesh& mesh, Vec3 a, Vec3 b, Vec3 c) {
    Vec3 n = normalize(cross(sub(b, a), sub(c, a)));
    int first = (int)mesh.vertices.size();
    for (Vec3 p : {a, b, c}) mesh.vertices.push_back({p, p.x * 0.5 + 0.5, (p.y + 1.0) / 3.0, n});
    mesh.corners.insert(mesh.corners.end(), {first, first + 1, first + 2});
}

// The inner layer: a long six-sided crystal, pointed at both ends, each face
// split in four so the jitter of its neighbours has facets to play against.
static Mesh make_crystal(void) {
    const int sides = TRITHING_DATA_CRYSTAL_SIDES;
    const double radius = 0.42, low = -0.3, high = 1.3, bottom = -1.1, top = 2.1;
    Mesh mesh;
    auto rim = [&](int j, double y, double twist) {
        double a = 2.0 * TRITHING_DATA_PI * j / sides + twist;
        return Vec3{radius * std::cos(a), y, radius * std::sin(a)};
    };
    // Splits a side into eight facets, wound from a towards b and round to d.
    auto quad = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        Vec3 ab = mul(add(a, b), 0.5), bc = mul(add(b, c), 0.5), cd = mul(add(c, d), 0.5), da = mul(add(d, a), 0.5);
        Vec3 mid = mul(add(add(a, b), add(c, d)), 0.25);
        add_facet(mesh, a, ab, mid);
        add_facet(mesh, a, mid, da);
        add_facet(mesh, ab, b, bc);
        add_facet(mesh, ab, bc, mid);
        add_facet(mesh, mid, bc, c);
        add_facet(mesh, mid, c, cd);
        add_facet(mesh, da, mid, cd);
        add_facet(mesh, da, cd, d);
    };
    const double twist = 0.35;
    for (int j = 0; j < sides; j++) {
        int k = (j + 1) % sides;
        Vec3 l0 = rim(j, low, 0.0), l1 = rim(k, low, 0.0), h0 = rim(j, high, twist), h1 = rim(k, high, twist);
        quad(l0, h0, h1, l1);
        add_facet(mesh, h0, Vec3{0.0, top, 0.0}, h1);
        add_facet(mesh, l1, Vec3{0.0, bottom, 0.0}, l0);
    }
    return mesh;
}

// Writes a mesh as OBJ, each vertex's v, vt and vn under one index.
static bool write_obj(const std::string& path, const char* title, const Mesh& mesh) {
    ObjMesh obj;
    for (const Vertex& v : mesh.vertices)
        obj.vertices.push_back(
            {{v.position.x, v.position.y, v.position.z}, {v.u, v.v}, {v.normal.x, v.normal.y, v.normal.z}});
    obj.corners = mesh.corners;
    std::string comment = std::string(title) + ", made by tools/trithing_data\n" +
                          std::to_string(mesh.corners.size() / 3) + " triangles";
    if (obj_write(path, obj, title, comment, TRITHING_DATA_OBJ_DIGITS)) return true;
    fprintf(stderr, "trithing_data: cannot write %s\n", path.c_str());
    return false;
}

// Writes the three models into the output directory.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: trithing_data OUTPUT_DIRECTORY\n");
        return STATUS_USAGE;
    }
    std::string directory = argv[1];
    bool ok = write_obj(directory + "/trithing_hightri.obj", "trithing_hightri", make_shell());
    ok = write_obj(directory + "/trithing_innerA.obj", "trithing_innerA", make_knot()) && ok;
    ok = write_obj(directory + "/trithing_innerB.obj", "trithing_innerB", make_crystal()) && ok;
    return ok ? 0 : STATUS_FAILED;
}
