// Fuzzes parse_obj and checks it against the plain formatted-input reader: the
// same result, and bit-identical triangle soups, for every input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/obj.h"
#include "tests/assets/obj_reference.h"

// Bit-identical arrays (NaNs included).
template <typename T>
static bool fuzz_obj_same(const std::vector<T>& a, const std::vector<T>& b) {
    // An empty vector's data() may be null, which memcmp must not be given even for zero bytes, so
    // equal empty sizes settle it first. Comparing bytes also tells 0.0 from -0.0.
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = (const char*)data;
    std::vector<glm::vec3> positions, normals, ref_positions, ref_normals;
    std::vector<glm::vec2> texcoords, ref_texcoords;
    bool ok = parse_obj(bytes, size, positions, texcoords, normals);
    bool ref_ok = obj_reference_parse(bytes, size, ref_positions, ref_texcoords, ref_normals);
    // The arrays are compared even when both readers refuse, so what a refused parse leaves in its
    // outputs must match too.
    if (ok != ref_ok || !fuzz_obj_same(positions, ref_positions) || !fuzz_obj_same(texcoords, ref_texcoords) ||
        !fuzz_obj_same(normals, ref_normals)) {
        fprintf(stderr, "parse_obj disagrees with the formatted-input reader (%d vs %d, %zu vs %zu corners)\n", ok,
                ref_ok, positions.size(), ref_positions.size());
        abort();
    }
    // Agreement alone would pass a mistake both readers share, so an accepted soup is also checked
    // by itself: 7 corners abort (7 % 3 is 1), 0 or 6 pass.
    if (ok && (positions.size() != texcoords.size() || positions.size() != normals.size() || positions.size() % 3))
        abort();
    return 0;
}
