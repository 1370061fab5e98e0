// Fuzzes read_tga: any bytes must give either a block of exactly the header's
// byte count or nothing, without reading or writing out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/tga.h"

static std::string fuzz_tga_path;

// Removes the scratch file when the run ends.
static void fuzz_tga_remove(void) {
    remove(fuzz_tga_path.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Refusals are reported on standard error; run with -close_fd_mask=2 to mute them.
    fuzz_tga_path = "/tmp/fuzz_tga_" + std::to_string(getpid()) + ".tga";
    atexit(fuzz_tga_remove);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = fopen(fuzz_tga_path.c_str(), "wb");
    if (!file) abort();
    fwrite(data, 1, size, file);
    fclose(file);
    int width = -1, height = -1, has_alpha = -1;
    unsigned char* pixels = read_tga(fuzz_tga_path.c_str(), &width, &height, &has_alpha);
    if (!pixels) return 0;
    size_t bytes = (size_t)(has_alpha ? 4 : 3) * (size_t)width * (size_t)height;
    // The pixels are the bytes after the header, as stored.
    if (size < 18 + bytes || memcmp(pixels, data + 18, bytes) != 0) abort();
    free(pixels);
    return 0;
}
