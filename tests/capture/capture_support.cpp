/*
 * Decodes PNG files into the RGB pictures that differing_pixels compares; stb_image's
 * implementation must be compiled in one source file only, and is compiled here.
 */
#include "tests/capture/capture_support.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

TestPicture read_png(const std::string& path) {
    TestPicture picture;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 3);
    if (!pixels) return TestPicture();
    picture.rgb.assign(pixels, pixels + (size_t)picture.width * picture.height * 3);
    stbi_image_free(pixels);
    return picture;
}
