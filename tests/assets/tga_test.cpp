// TGA reader: decoding of ImageMagick-written files and hand-made bytes, and
// every refusal with its exact messages, without a GL context.
#include <dirent.h>
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "assets/asset_load.h"
#include "assets/tga.h"
#include "tests/support/capture.h"
#include "tests/support/process.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a predefined macro, Clang through __has_feature. The Clang test
// sits in a nested #if because a preprocessor without __has_feature could not parse the call in
// the same condition.
#define TGA_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TGA_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef TGA_TEST_UNDER_ASAN
// Defined as 0 rather than left undefined, so that it can be used in an ordinary if and both
// branches are compiled in either build.
#define TGA_TEST_UNDER_ASAN 0
#endif

// DEMO_SOURCE_DIR has to expand to a string literal, as the path is joined by literal
// concatenation.
static const std::string FIXTURES = DEMO_SOURCE_DIR "/tests/assets/fixtures/";

// An 18-byte header followed by the given pixel bytes.
static std::string tga_file(int type, int depth, int width, int height, const std::string& pixels = "",
                            int map_length = 0, int map_bits = 0, int descriptor = 0) {
    // Fields not set below stay zero, among them the image ID length in byte 0, so the pixels
    // follow the header directly.
    unsigned char h[18] = {0};
    h[2] = (unsigned char)type;
    h[5] = (unsigned char)(map_length & 0xff);
    h[6] = (unsigned char)(map_length >> 8);
    h[7] = (unsigned char)map_bits;
    // Sizes are stored low byte first in 16 bits. A width of -4 becomes fc ff, which reads back as
    // -4 in a signed 16-bit field; a height of 0x8000 likewise reads back as -32768.
    h[12] = (unsigned char)(width & 0xff);
    h[13] = (unsigned char)((width >> 8) & 0xff);
    h[14] = (unsigned char)(height & 0xff);
    h[15] = (unsigned char)((height >> 8) & 0xff);
    h[16] = (unsigned char)depth;
    h[17] = (unsigned char)descriptor;
    // The length is given because the header contains zero bytes, which would otherwise end the
    // string. The pixels are not checked against the claimed size, which lets cases build short
    // files.
    return std::string((const char*)h, 18) + pixels;
}

// The count includes "." and "..", and the descriptor opendir itself uses. These are the same on
// each call, so only the difference between two counts means anything.
static int open_fd_count() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (readdir(dir)) count++;
    closedir(dir);
    return count;
}

TEST(Tga, DecodesImageMagickTrueColourAsStoredBgr) {
    // Starting has_alpha at -1 shows that the 0 expected below was written by the reader.
    int width = 0, height = 0, has_alpha = -1;
    unsigned char* pixels = read_tga((FIXTURES + "rgb_5x3.tga").c_str(), &width, &height, &has_alpha);
    // Stops the test here, since the loops below would read through a null pointer.
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
    EXPECT_EQ(has_alpha, 0);
    // Rows in file order, no padding even though 15 bytes is not a multiple of 4.
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 5; x++) {
            // Rows are 15 bytes apart. Pixel x=2, y=1 starts at byte 3 * (5 + 2) = 21 and holds
            // blue 214, green 107 and red 105. The formulas describe the fixture's contents and
            // must change with it.
            const unsigned char* p = pixels + 3 * (y * 5 + x);
            EXPECT_EQ(p[0], 255 - 20 * x - y) << x << "," << y;
            EXPECT_EQ(p[1], 100 * y + 7) << x << "," << y;
            EXPECT_EQ(p[2], 50 * x + 5) << x << "," << y;
        }
    }
    free(pixels);
}

TEST(Tga, DecodesImageMagickTrueColourWithAlpha) {
    int width = 0, height = 0, has_alpha = -1;
    unsigned char* pixels = read_tga((FIXTURES + "rgba_3x2.tga").c_str(), &width, &height, &has_alpha);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(has_alpha, 1);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 3; x++) {
            // Pixel x=2, y=1 starts at byte 4 * (3 + 2) = 20 and holds 35, 93, 161 and alpha 200.
            // The colours are expected as stored, not multiplied by alpha.
            const unsigned char* p = pixels + 4 * (y * 3 + x);
            EXPECT_EQ(p[0], 17 * x + y);
            EXPECT_EQ(p[1], 90 * y + 3);
            EXPECT_EQ(p[2], 80 * x + 1);
            EXPECT_EQ(p[3], 60 * x + 70 * y + 10);
        }
    }
    free(pixels);
}

// Origin bits, the image ID length and colour-map fields that describe no map
// are not consulted; bytes after the pixels are never read.
TEST(Tga, TakesPixelsAsStoredWhateverTheHeaderExtras) {
    // Two 32-bit pixels with eight different byte values, so that swapped rows, pixels or channels
    // would all show.
    const std::string pixels = "\x01\x02\x03\x04\x05\x06\x07\x08";
    struct {
        const char* name;
        // map_bits_below_8 claims 5 map entries of 7 bits and is still accepted, while the refusal
        // table below has one entry of 24 bits and is refused. The top_left image is one pixel
        // wide and two high, so flipping it would change the bytes.
        std::string bytes;
    } cases[] = {
        {"top_left", tga_file(2, 32, 1, 2, pixels, 0, 0, 0x20)},
        {"map_bits_below_8", tga_file(2, 32, 2, 1, pixels, 5, 7)},
        {"footer", tga_file(2, 32, 2, 1, pixels + "TRUEVISION-XFILE.")},
    };
    for (auto& c : cases) {
        int width = 0, height = 0, has_alpha = 0;
        unsigned char* block = parse_tga((const unsigned char*)c.bytes.data(), c.bytes.size(), c.name, &width,
                                         &height, &has_alpha);
        ASSERT_NE(block, nullptr) << c.name;
        EXPECT_EQ(std::string((const char*)block, 8), pixels) << c.name;
        EXPECT_EQ(width * height, 2) << c.name;
        free(block);
    }
}

TEST(Tga, EmptyImageIsAValidBlock) {
    // Width 0 needs no pixel bytes, so the header alone is a complete file. The result must still
    // be non-null, because null means refusal, and the caller frees it as usual.
    std::string bytes = tga_file(2, 24, 0, 7);
    int width = -1, height = -1, has_alpha = -1;
    unsigned char* block =
        parse_tga((const unsigned char*)bytes.data(), bytes.size(), "empty.tga", &width, &height, &has_alpha);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 7);
    free(block);
}

// Every refusal: one line naming the image, and no block.
TEST(Tga, RefusalsNameTheImageOnStandardError) {
    struct {
        const char* name;
        // cut_short has 23 of the 4 * 2 * 3 = 24 bytes it needs. In byte_count_overflow_24, 32767
        // * 21847 * 3 is 2147581947, above the int limit of 2147483647; a height of 21846 would
        // give 2147483646 and fit. The overflow cases carry no pixels yet expect the dimensions
        // message, so that check must come before the one for missing bytes.
        std::string bytes;
        // A printf format whose %s receives the case name.
        const char* message;
    } cases[] = {
        {"empty_file", "", "%s has incomplete tga header\n"},
        {"short_header", tga_file(2, 24, 1, 1).substr(0, 17), "%s has incomplete tga header\n"},
        {"rle", read_file(FIXTURES + "rle_4x4.tga"), "%s is not an uncompressed RGB tga file\n"},
        {"palette", read_file(FIXTURES + "palette_4x4.tga"), "%s is not an uncompressed RGB tga file\n"},
        {"grey", tga_file(3, 8, 1, 1, "x"), "%s is not an uncompressed RGB tga file\n"},
        {"depth16", tga_file(2, 16, 1, 1, "xx"), "%s is not 24/32-bit uncompressed RGB/A tga file.\n"},
        {"depth8", tga_file(2, 8, 1, 1, "x"), "%s is not 24/32-bit uncompressed RGB/A tga file.\n"},
        {"colour_map", tga_file(2, 24, 1, 1, "xxx", 1, 24), "%s is colormapped, cannot handle that.\n"},
        {"cut_short", tga_file(2, 24, 4, 2, std::string(23, 'x')), "%s has incomplete image\n"},
        {"no_pixels", tga_file(2, 32, 1, 1), "%s has incomplete image\n"},
        {"negative_width", tga_file(2, 24, -4, 2, std::string(24, 'x')), "%s has unsupported image dimensions\n"},
        {"negative_height", tga_file(2, 32, 4, 0x8000, ""), "%s has unsupported image dimensions\n"},
        {"byte_count_overflow", tga_file(2, 32, 32767, 32767), "%s has unsupported image dimensions\n"},
        {"byte_count_overflow_24", tga_file(2, 24, 32767, 21847), "%s has unsupported image dimensions\n"},
    };
    for (auto& c : cases) {
        char line[512];
        snprintf(line, sizeof line, c.message, c.name);
        unsigned char* block = nullptr;
        // Descriptor 2 is standard error. The whole capture is compared, so an additional line
        // would fail the case too.
        std::string err = capture_stream(2, [&] {
            int width, height, has_alpha;
            block = parse_tga((const unsigned char*)c.bytes.data(), c.bytes.size(), c.name, &width, &height,
                              &has_alpha);
        });
        EXPECT_EQ(block, nullptr) << c.name;
        EXPECT_EQ(err, line) << c.name;
    }
}

// The file reader: a missing file and a refused one each get their line, then
// texture_from_tga's; texture 0, the file closed, and the process goes on.
TEST(Tga, FileRefusalsNameTheFileAndCloseIt) {
    std::string dir = make_temp_dir("tga_refusals");
    struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"missing", "Unable to open %s for reading\n"},
        {"cut_short", "%s has incomplete image\n"},
    };
    // Without this file the cut_short case would get the message for a missing one, so the test
    // stops if the write fails. No file is made for "missing".
    ASSERT_TRUE(write_file(dir + "/cut_short.tga", tga_file(2, 24, 4, 2, std::string(23, 'x'))));
    for (auto& c : cases) {
        std::string path = dir + "/" + c.name + ".tga";
        char line[512];
        snprintf(line, sizeof line, c.message, path.c_str());
        ProcessResult read = run_in_child([&] {
            // Taken before the read, so that a descriptor left open by the refusal makes the
            // second count larger.
            int fds = open_fd_count();
            int width, height, has_alpha;
            unsigned char* block = read_tga(path.c_str(), &width, &height, &has_alpha);
            printf("%s %s", block ? "block" : "none", open_fd_count() == fds ? "closed" : "leaked");
        });
        EXPECT_EQ(read.status, 0) << c.name;
        EXPECT_EQ(read.out, "none closed") << c.name;
        EXPECT_EQ(read.err, line) << c.name;
        // Counted as a failure, so that a reload keeps the texture it had.
        ProcessResult texture = run_in_child([&] {
            // The counter is compared with its earlier value, so failures counted before the fork
            // do not matter. The difference must be exactly 1: one bad file is not counted twice.
            unsigned before = asset_load_failures();
            GLuint texture_name = texture_from_tga(path.c_str());
            printf("%u %u", texture_name, asset_load_failures() - before);
        });
        EXPECT_EQ(texture.out, "0 1") << c.name;
        EXPECT_EQ(texture.err, std::string(line) + "Image loading failed: " + path + "\n") << c.name;
    }
}

TEST(Tga, AShortImageClaimingAHugeSizeIsRefusedWithoutAllocatingIt) {
    // 32767 x 16383 x 4 bytes is just under 2 GB; the image holds ten of them.
    std::string bytes = tga_file(2, 32, 32767, 16383, std::string(10, 'x'));
    // Run in a child because the address space limit, once lowered, would stay in force for the
    // tests that follow.
    ProcessResult result = run_in_child([&] {
        // With 1 GB of address space, asking for the claimed block would fail
        // ("too large to load"). AddressSanitizer reserves far more than that
        // for itself, so there the message alone is checked.
        if (!TGA_TEST_UNDER_ASAN) {
            struct rlimit limit = {1ul << 30, 1ul << 30};
            setrlimit(RLIMIT_AS, &limit);
        }
        int width, height, has_alpha;
        unsigned char* block =
            parse_tga((const unsigned char*)bytes.data(), bytes.size(), "huge.tga", &width, &height, &has_alpha);
        printf("%s", block ? "block" : "none");
    });
    EXPECT_EQ(result.out, "none");
    // The message tells which check refused: a failed allocation would also return no block, but
    // with other words.
    EXPECT_EQ(result.err, "huge.tga has incomplete image\n");
}
