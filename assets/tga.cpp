// Uncompressed true-colour TGA images and the mipmapped textures made from them.
#include "assets/tga.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/asset_load.h"
#include "base/files.h"

// Header layout: 18 bytes, multi-byte fields little-endian.
enum {
    TGA_HEADER_SIZE = 18,
    TGA_OFFSET_IMAGE_TYPE = 2,
    TGA_OFFSET_MAP_LENGTH = 5,
    TGA_OFFSET_MAP_ENTRY_BITS = 7,
    TGA_OFFSET_WIDTH = 12,
    TGA_OFFSET_HEIGHT = 14,
    TGA_OFFSET_DEPTH = 16,
    TGA_TYPE_TRUE_COLOUR = 2,
    TGA_MAX_BYTES = INT32_MAX,  // byte counts are kept in a signed 32-bit int
};

// Little-endian 16-bit field of the header, as unsigned.
static unsigned tga_u16(const unsigned char* header, int offset) {
    return (unsigned)header[offset] | (unsigned)header[offset + 1] << 8;
}

// Checks a TGA file's bytes: the byte count of its pixels, which follow the
// header, or -1 with a message naming the file.
static int64_t tga_check(const unsigned char* bytes, size_t size, const char* name, int* width, int* height,
                         int* has_alpha) {
    if (size < TGA_HEADER_SIZE) {
        fprintf(stderr, "%s has incomplete tga header\n", name);
        return -1;
    }
    const unsigned char* header = bytes;
    if (header[TGA_OFFSET_IMAGE_TYPE] != TGA_TYPE_TRUE_COLOUR) {
        fprintf(stderr, "%s is not an uncompressed RGB tga file\n", name);
        return -1;
    }
    int depth = header[TGA_OFFSET_DEPTH];
    if (depth != 32 && depth != 24) {
        fprintf(stderr, "%s is not 24/32-bit uncompressed RGB/A tga file.\n", name);
        return -1;
    }
    *has_alpha = depth == 32 ? 1 : 0;
    if (tga_u16(header, TGA_OFFSET_MAP_LENGTH) * (header[TGA_OFFSET_MAP_ENTRY_BITS] / 8) != 0) {
        fprintf(stderr, "%s is colormapped, cannot handle that.\n", name);
        return -1;
    }
    *width = (int16_t)tga_u16(header, TGA_OFFSET_WIDTH);
    *height = (int16_t)tga_u16(header, TGA_OFFSET_HEIGHT);
    // Dimensions are signed 16-bit and the byte count a signed 32-bit int:
    // refuse what they cannot describe before allocating anything for it.
    int64_t byte_count = (int64_t)(depth / 8) * *width * *height;
    if (*width < 0 || *height < 0 || byte_count > TGA_MAX_BYTES) {
        fprintf(stderr, "%s has unsupported image dimensions\n", name);
        return -1;
    }
    // A header can claim up to 2 GB of pixels: bytes too short to hold them are
    // found out before a block of that size is asked for.
    if ((int64_t)(size - TGA_HEADER_SIZE) < byte_count) {
        fprintf(stderr, "%s has incomplete image\n", name);
        return -1;
    }
    return byte_count;
}

unsigned char* parse_tga(const unsigned char* bytes, size_t size, const char* name, int* width, int* height,
                         int* has_alpha) {
    int64_t byte_count = tga_check(bytes, size, name, width, height, has_alpha);
    if (byte_count < 0) return nullptr;
    // One spare byte keeps an empty image a valid block rather than a null one.
    unsigned char* pixels = (unsigned char*)malloc((size_t)byte_count + 1);
    if (!pixels) {
        fprintf(stderr, "%s is too large to load\n", name);
        return nullptr;
    }
    memcpy(pixels, bytes + TGA_HEADER_SIZE, (size_t)byte_count);
    return pixels;
}

unsigned char* read_tga(const char* path, int* width, int* height, int* has_alpha) {
    size_t size = 0;
    unsigned char* block = read_whole_file_block(path, &size);
    if (!block) {
        fprintf(stderr, "Unable to open %s for reading\n", path);
        return nullptr;
    }
    // The pixels move down over the header in the file's own block: a second
    // block the size of the image would cost more than reading it.
    int64_t byte_count = tga_check(block, size, path, width, height, has_alpha);
    if (byte_count < 0) {
        free(block);
        return nullptr;
    }
    memmove(block, block + TGA_HEADER_SIZE, (size_t)byte_count);
    return block;
}

GLuint texture_from_tga(const char* path) {
    int width = 0;
    int height = 0;
    int has_alpha = 0;
    unsigned char* pixels = read_tga(path, &width, &height, &has_alpha);
    if (!pixels) {
        fprintf(stderr, "Image loading failed: %s\n", path);
        asset_load_failed();
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Rows are tightly packed in the file; a 24-bit row need not end on the
    // default 4-byte boundary, so unpack byte-aligned and restore the caller's setting.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (has_alpha) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_BGR, GL_UNSIGNED_BYTE, pixels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glGenerateMipmap(GL_TEXTURE_2D);
    free(pixels);
    return texture;
}
