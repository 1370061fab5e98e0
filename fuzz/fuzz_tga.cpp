// Fuzzes parse_tga: any bytes must give either a block of exactly the header's
// byte count or nothing, without reading or writing out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Refusals are reported on standard error; run with -close_fd_mask=2 to mute them.
    int width = -1, height = -1, has_alpha = -1;
    unsigned char* pixels = parse_tga(data, size, "fuzz.tga", &width, &height, &has_alpha);
    if (!pixels) return 0;
    size_t bytes = (size_t)(has_alpha ? 4 : 3) * (size_t)width * (size_t)height;
    // The pixels are the bytes after the header, as stored.
    if (size < 18 + bytes || memcmp(pixels, data + 18, bytes) != 0) abort();
    free(pixels);
    return 0;
}
