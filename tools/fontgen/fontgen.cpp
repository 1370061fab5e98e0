// fontgen: renders the scroller's glyph atlas from a TrueType font.
//
// The atlas is a 16 x 16 grid of equal cells; the glyph of character code k
// sits in column k mod 16 and row k div 16, counted from the first stored row,
// which is where texture coordinate t = 0 lies. Each glyph is stored top row
// first, so a cell's lowest t is the glyph's top. Colour carries a gradient
// fill inside a dark outline; alpha carries the coverage of both.
//
// usage: fontgen FONT.ttf OUTPUT.tga
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/status.h"
#include "tools/common/tga_write.h"

enum {
    FONTGEN_GRID = 16,
    FONTGEN_CELL = 64,
    FONTGEN_SIZE = FONTGEN_GRID * FONTGEN_CELL,
    FONTGEN_PIXEL_WIDTH = 84,   // wider than tall: a monospace glyph then fills its square cell
    FONTGEN_PIXEL_HEIGHT = 54,
    FONTGEN_OUTLINE_RADIUS = 3,
    FONTGEN_FIRST_CODE = 33,  // space and the control codes stay empty
    FONTGEN_LAST_CODE = 126,
};

struct Rgb {
    float r, g, b;
};

static const Rgb FONTGEN_FILL_TOP = {1.00f, 0.97f, 0.80f};
static const Rgb FONTGEN_FILL_BOTTOM = {1.00f, 0.55f, 0.18f};
static const Rgb FONTGEN_OUTLINE = {0.10f, 0.02f, 0.12f};
static const float FONTGEN_OUTLINE_ALPHA = 0.85f;

// Coverage of one cell, FONTGEN_CELL squared values in 0..1, top row first.
typedef std::vector<float> Coverage;

// Renders one character's coverage, centred in its cell on a common baseline.
static Coverage fontgen_render_glyph(FT_Face face, int code) {
    Coverage cell(FONTGEN_CELL * FONTGEN_CELL, 0.0f);
    if (FT_Load_Char(face, (FT_ULong)code, FT_LOAD_RENDER)) return cell;
    FT_GlyphSlot glyph = face->glyph;
    int ascender = (int)(face->size->metrics.ascender >> 6);
    int descender = (int)(-face->size->metrics.descender >> 6);
    int baseline = (FONTGEN_CELL - (ascender + descender)) / 2 + ascender;
    int left = (FONTGEN_CELL - (int)(glyph->advance.x >> 6)) / 2 + glyph->bitmap_left;
    int top = baseline - glyph->bitmap_top;
    for (unsigned y = 0; y < glyph->bitmap.rows; y++) {
        for (unsigned x = 0; x < glyph->bitmap.width; x++) {
            int cx = left + (int)x, cy = top + (int)y;
            if (cx < 0 || cy < 0 || cx >= FONTGEN_CELL || cy >= FONTGEN_CELL) continue;
            cell[cy * FONTGEN_CELL + cx] = glyph->bitmap.buffer[y * glyph->bitmap.pitch + x] / 255.0f;
        }
    }
    return cell;
}

// The coverage grown by a disc, for the outline around each glyph.
static Coverage fontgen_dilate(const Coverage& cell) {
    Coverage grown(cell.size(), 0.0f);
    const int r = FONTGEN_OUTLINE_RADIUS;
    for (int y = 0; y < FONTGEN_CELL; y++) {
        for (int x = 0; x < FONTGEN_CELL; x++) {
            float best = 0.0f;
            for (int dy = -r; dy <= r; dy++) {
                for (int dx = -r; dx <= r; dx++) {
                    int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= FONTGEN_CELL || sy >= FONTGEN_CELL) continue;
                    float distance = sqrtf((float)(dx * dx + dy * dy));
                    float falloff = std::clamp(r + 0.5f - distance, 0.0f, 1.0f);
                    best = std::max(best, cell[sy * FONTGEN_CELL + sx] * falloff);
                }
            }
            grown[y * FONTGEN_CELL + x] = best;
        }
    }
    return grown;
}

// Paints one cell into the atlas: gradient fill over the outline, BGRA.
static void fontgen_paint_cell(std::vector<uint8_t>& atlas, int code, const Coverage& fill, const Coverage& outline) {
    int origin_x = (code % FONTGEN_GRID) * FONTGEN_CELL;
    int origin_y = (code / FONTGEN_GRID) * FONTGEN_CELL;
    for (int y = 0; y < FONTGEN_CELL; y++) {
        float k = (float)y / (FONTGEN_CELL - 1);
        Rgb colour = {FONTGEN_FILL_TOP.r + (FONTGEN_FILL_BOTTOM.r - FONTGEN_FILL_TOP.r) * k,
                      FONTGEN_FILL_TOP.g + (FONTGEN_FILL_BOTTOM.g - FONTGEN_FILL_TOP.g) * k,
                      FONTGEN_FILL_TOP.b + (FONTGEN_FILL_BOTTOM.b - FONTGEN_FILL_TOP.b) * k};
        for (int x = 0; x < FONTGEN_CELL; x++) {
            float c = fill[y * FONTGEN_CELL + x];
            float o = outline[y * FONTGEN_CELL + x] * FONTGEN_OUTLINE_ALPHA * (1.0f - c);
            float alpha = c + o;
            // Fill over outline, then un-premultiplied for straight-alpha blending.
            float r = alpha > 0 ? (colour.r * c + FONTGEN_OUTLINE.r * o) / alpha : 0;
            float g = alpha > 0 ? (colour.g * c + FONTGEN_OUTLINE.g * o) / alpha : 0;
            float b = alpha > 0 ? (colour.b * c + FONTGEN_OUTLINE.b * o) / alpha : 0;
            uint8_t* pixel = &atlas[((size_t)(origin_y + y) * FONTGEN_SIZE + origin_x + x) * 4];
            pixel[0] = (uint8_t)lroundf(b * 255);
            pixel[1] = (uint8_t)lroundf(g * 255);
            pixel[2] = (uint8_t)lroundf(r * 255);
            pixel[3] = (uint8_t)lroundf(alpha * 255);
        }
    }
}

// Renders every glyph of the font into the atlas and writes it.
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: fontgen FONT.ttf OUTPUT.tga\n");
        return STATUS_USAGE;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
        fprintf(stderr, "fontgen: cannot load the font %s\n", argv[1]);
        return STATUS_FAILED;
    }
    FT_Set_Pixel_Sizes(face, FONTGEN_PIXEL_WIDTH, FONTGEN_PIXEL_HEIGHT);
    std::vector<uint8_t> atlas((size_t)FONTGEN_SIZE * FONTGEN_SIZE * 4, 0);
    for (int code = FONTGEN_FIRST_CODE; code <= FONTGEN_LAST_CODE; code++) {
        Coverage fill = fontgen_render_glyph(face, code);
        fontgen_paint_cell(atlas, code, fill, fontgen_dilate(fill));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // Stored top row first: the header says so, for image viewers; the demo
    // reads rows in stored order either way.
    if (!tga_write(argv[2], FONTGEN_SIZE, FONTGEN_SIZE, 4, atlas, TGA_ORIGIN_TOP_LEFT)) {
        fprintf(stderr, "fontgen: cannot write %s\n", argv[2]);
        return STATUS_FAILED;
    }
    return 0;
}
