// Writes uncompressed true-colour TGA files, the only image format the demo reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum TgaOrigin {
    TGA_ORIGIN_BOTTOM_LEFT,  // first stored row is the image's bottom row
    TGA_ORIGIN_TOP_LEFT,     // first stored row is the image's top row
};

// Writes width x height pixels of 3 (B, G, R) or 4 (B, G, R, A) bytes each,
// rows in the order given, with a header naming that order for image viewers.
// Writes beside the path and renames, so no half-written file is ever left.
bool tga_write(const std::string& path, int width, int height, int bytes_per_pixel,
               const std::vector<uint8_t>& pixels, TgaOrigin origin);
