// Fuzzes read_obj and checks it against the plain formatted-input reader: the
// same result, and bit-identical triangle soups, for every input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/obj.h"
#include "tests/assets/obj_reference.h"

static std::string fuzz_obj_path;

// Bit-identical arrays (NaNs included).
template <typename T>
static bool fuzz_obj_same(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Removes the scratch file when the run ends.
static void fuzz_obj_remove(void) {
    remove(fuzz_obj_path.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_obj_path = "/tmp/fuzz_obj_" + std::to_string(getpid()) + ".obj";
    atexit(fuzz_obj_remove);
    // read_obj announces every file on standard output.
    if (!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = fopen(fuzz_obj_path.c_str(), "wb");
    if (!file) abort();
    fwrite(data, 1, size, file);
    fclose(file);
    std::vector<glm::vec3> positions, normals, ref_positions, ref_normals;
    std::vector<glm::vec2> texcoords, ref_texcoords;
    bool ok = read_obj(fuzz_obj_path.c_str(), positions, texcoords, normals);
    bool ref_ok = obj_reference_read(fuzz_obj_path.c_str(), ref_positions, ref_texcoords, ref_normals);
    if (ok != ref_ok || !fuzz_obj_same(positions, ref_positions) || !fuzz_obj_same(texcoords, ref_texcoords) ||
        !fuzz_obj_same(normals, ref_normals)) {
        fprintf(stderr, "read_obj disagrees with the formatted-input reader (%d vs %d, %zu vs %zu corners)\n", ok,
                ref_ok, positions.size(), ref_positions.size());
        abort();
    }
    if (ok && (positions.size() != texcoords.size() || positions.size() != normals.size() || positions.size() % 3))
        abort();
    return 0;
}
