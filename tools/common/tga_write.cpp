// The TGA header and pixels, written atomically.
#include "tools/common/tga_write.h"

#include "base/files.h"

// Checks the arguments, then puts an 18-byte header before the caller's unchanged pixel bytes, so
// nothing is written unless dimensions, format and buffer length agree.
bool tga_write(const std::string& path, int width, int height, int bytes_per_pixel,
               const std::vector<uint8_t>& pixels, TgaOrigin origin) {
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return false;
    if (bytes_per_pixel != 3 && bytes_per_pixel != 4) return false;
    if (pixels.size() != (size_t)width * height * bytes_per_pixel) return false;
    uint8_t header[18] = {0};
    header[2] = 2;  // uncompressed true-colour
    // Sizes are little-endian: width 640 (0x280) is stored as 0x80, 0x02.
    header[12] = (uint8_t)(width & 0xFF);
    header[13] = (uint8_t)(width >> 8);
    header[14] = (uint8_t)(height & 0xFF);
    header[15] = (uint8_t)(height >> 8);
    header[16] = (uint8_t)(bytes_per_pixel * 8);
    // The low bits give the alpha depth and bit 5 the top-left origin: BGRA stored top row first
    // gives 0x28.
    header[17] = (uint8_t)((bytes_per_pixel == 4 ? 8 : 0) | (origin == TGA_ORIGIN_TOP_LEFT ? 0x20 : 0));
    std::vector<uint8_t> bytes(header, header + sizeof header);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return write_file_atomically(path.c_str(), bytes.data(), bytes.size());
}
