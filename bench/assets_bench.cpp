// Load times of the OBJ and TGA readers against tinyobjloader and stb_image on
// the same generated files: a 100,000-triangle model and 2048x2048 images.
#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <tiny_obj_loader.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/obj.h"
#include "assets/tga.h"

// Times four loaders in pairs, each pair reading the same generated file, so that their figures
// compare directly. The inputs are written under the build folder before the timed loops start,
// which leaves generation out of the results. The model is written once per process and shared by
// both OBJ benchmarks, while an image is written again at each call of a TGA benchmark, with the
// pixel depth as the benchmark's argument. The loops include opening and reading the file as well
// as parsing it.
enum {
    BENCH_GRID_X = 250,  // 250 x 200 quads: 100,000 triangles
    BENCH_GRID_Y = 200,
    BENCH_IMAGE_SIZE = 2048,
};

// Where the generated inputs live; made once per run.
static std::string bench_path(const char* name) {
    // The static's initialiser runs on the first call only, so the folder is made once however
    // many files are named.
    static std::string dir = [] {
        std::string d = std::string(DEMO_BINARY_DIR) + "/bench-data";
        if (system(("mkdir -p '" + d + "'").c_str()) != 0) abort();
        return d;
    }();
    return dir + "/" + name;
}

// A wavy grid with a position, texture coordinate and normal per vertex,
// written like an exporter would: six decimals, triangles of v/vt/vn corners.
static const std::string& bench_obj(void) {
    static std::string path = [] {
        std::string p = bench_path("grid.obj");
        FILE* f = fopen(p.c_str(), "w");
        fprintf(f, "# generated grid\nmtllib none.mtl\no grid\n");
        // Both bounds are inclusive: 250 x 200 quads need 251 x 201 = 50,451 vertices. The vt and
        // vn loops run in the same order, so one index serves all three parts of a corner.
        for (int y = 0; y <= BENCH_GRID_Y; y++)
            for (int x = 0; x <= BENCH_GRID_X; x++)
                fprintf(f, "v %.6f %.6f %.6f\n", (float)x * 0.01f - 1.25f, (float)((x * 7 + y * 13) % 17) * 0.001f, (float)y * -0.01f);
        for (int y = 0; y <= BENCH_GRID_Y; y++)
            for (int x = 0; x <= BENCH_GRID_X; x++)
                fprintf(f, "vt %.6f %.6f\n", (float)x / (float)BENCH_GRID_X, (float)y / (float)BENCH_GRID_Y);
        for (int y = 0; y <= BENCH_GRID_Y; y++)
            for (int x = 0; x <= BENCH_GRID_X; x++)
                fprintf(f, "vn %.4f %.4f %.4f\n", 0.0123f * (float)(x % 5), 0.9987f, -0.0456f * (float)(y % 3));
        fprintf(f, "usemtl none\ns 1\n");
        for (int y = 0; y < BENCH_GRID_Y; y++) {
            for (int x = 0; x < BENCH_GRID_X; x++) {
                // OBJ indices start at 1 and a row holds 251 vertices. The first quad has a = 1, b
                // = 2, c = 252, d = 253, split along b-c into the triangles 1, 252, 2 and 2, 252,
                // 253.
                int a = y * (BENCH_GRID_X + 1) + x + 1, b = a + 1, c = a + BENCH_GRID_X + 1, d = c + 1;
                fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, c, c, c, b, b, b);
                fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", b, b, b, c, c, c, d, d, d);
            }
        }
        fclose(f);
        return p;
    }();
    return path;
}

// An uncompressed true-colour TGA of noise-like pixels.
static std::string bench_tga(int depth) {
    std::string p = bench_path(depth == 32 ? "image32.tga" : "image24.tga");
    FILE* f = fopen(p.c_str(), "wb");
    unsigned char header[18] = {0, 0, 2};
    // The size is stored low byte first: 2048 is 0x0800, so the bytes are 0 and 8.
    header[12] = BENCH_IMAGE_SIZE & 0xff;
    header[13] = BENCH_IMAGE_SIZE >> 8;
    header[14] = BENCH_IMAGE_SIZE & 0xff;
    header[15] = BENCH_IMAGE_SIZE >> 8;
    header[16] = (unsigned char)depth;
    fwrite(header, 1, sizeof header, f);
    // Rows carry no padding: 6144 bytes at 24 bits, 8192 at 32.
    std::vector<unsigned char> row((size_t)BENCH_IMAGE_SIZE * depth / 8);
    for (int y = 0; y < BENCH_IMAGE_SIZE; y++) {
        for (size_t i = 0; i < row.size(); i++) row[i] = (unsigned char)(i * 31 + y * 17);
        fwrite(row.data(), 1, row.size(), f);
    }
    fclose(f);
    return p;
}

static void BM_read_obj(benchmark::State& state) {
    const std::string& path = bench_obj();
    // read_obj names every file it loads; keep the report readable.
    fflush(stdout);
    // Descriptor 1 itself is redirected, so the old one is kept to be put back. The flush before
    // it sends text already buffered to the console.
    int console = dup(1);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
    size_t corners = 0;
    for (auto _ : state) {
        // Declared inside the loop so that every pass starts from empty vectors and pays for their
        // growth.
        std::vector<glm::vec3> positions, normals;
        std::vector<glm::vec2> texcoords;
        if (!read_obj(path.c_str(), positions, texcoords, normals)) state.SkipWithError("read_obj failed");
        corners = positions.size();
        benchmark::DoNotOptimize(positions.data());
    }
    // What is still buffered must go to the null device before the console returns.
    fflush(stdout);
    dup2(console, 1);
    close(console);
    state.counters["triangles"] = (double)(corners / 3);
}
BENCHMARK(BM_read_obj)->Unit(benchmark::kMillisecond);

static void BM_tinyobj_load(benchmark::State& state) {
    const std::string& path = bench_obj();
    size_t corners = 0;
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, true))
            state.SkipWithError("tinyobj failed");
        // Triangulated loading gives three indices per triangle: 300,000 for the grid, reported as
        // 100,000.
        corners = shapes.empty() ? 0 : shapes[0].mesh.indices.size();
        benchmark::DoNotOptimize(attrib.vertices.data());
    }
    state.counters["triangles"] = (double)(corners / 3);
}
BENCHMARK(BM_tinyobj_load)->Unit(benchmark::kMillisecond);

static void BM_read_tga(benchmark::State& state) {
    std::string path = bench_tga((int)state.range(0));
    for (auto _ : state) {
        int width, height, has_alpha;
        unsigned char* pixels = read_tga(path.c_str(), &width, &height, &has_alpha);
        if (!pixels) state.SkipWithError("read_tga failed");
        benchmark::DoNotOptimize(pixels);
        free(pixels);
    }
}
BENCHMARK(BM_read_tga)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

static void BM_stbi_load_tga(benchmark::State& state) {
    std::string path = bench_tga((int)state.range(0));
    for (auto _ : state) {
        int width, height, channels;
        // Asking for 0 channels keeps the file's own count. stb_image also reorders the pixels to
        // RGB, work that read_tga leaves out.
        unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 0);
        if (!pixels) state.SkipWithError("stbi_load failed");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
}
BENCHMARK(BM_stbi_load_tga)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
