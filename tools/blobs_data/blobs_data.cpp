// Makes the blobs scene's data in a working directory: the house model
// "models/house2.obj" and the textures "texture/glowy.tga",
// "texture/bricks_colour.tga", "texture/bricks_normals.tga" and
// "texture/house2.tga". Everything is computed from fixed seeds, so every run
// writes the same bytes.
//
// usage: blobs_data <working directory>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"
#include "tools/common/obj_write.h"
#include "tools/common/tga_write.h"

// Texture sizes (24-bit rows need widths that are multiples of 4).
enum {
    GLOW_SIZE = 128,
    BRICK_SIZE = 512,
    BRICK_COLUMNS = 4,  // bricks across the texture
    BRICK_ROWS = 8,     // courses up the texture
    HOUSE_SIZE = 512,
    HOUSE_PIXELS_PER_UNIT = 40,
};
#define BRICK_MORTAR 4.5f     // half-width of a mortar joint, in pixels
#define BRICK_BEVEL 7.0f      // width of a brick's rounded edge, in pixels
#define BRICK_NORMAL_DEPTH 3.0f  // height units per pixel slope in the normal map

// House dimensions in model units: walls around x -3..3, z -2.5..2.5, a gable
// roof with its ridge along x.
#define HOUSE_HALF_WIDTH 3.0f
#define HOUSE_HALF_DEPTH 2.5f
#define HOUSE_WALL_HEIGHT 4.0f
#define HOUSE_RIDGE_HEIGHT 6.5f
#define HOUSE_OVERHANG 0.4f

struct Colour {
    float r, g, b, a;
};

// An image in floats, row 0 at the bottom (as TGA stores it with a bottom-left origin).
struct Image {
    int width;
    int height;
    std::vector<Colour> pixels;
};

// A transparent black image.
static Image image_make(int width, int height) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign((size_t)width * height, Colour{0, 0, 0, 0});
    return image;
}

// The pixel at (x, y).
static Colour& image_at(Image& image, int x, int y) { return image.pixels[(size_t)y * image.width + x]; }

// x limited to 0..1.
static float clamp01(float x) { return std::min(1.0f, std::max(0.0f, x)); }

// 0 below e0, 1 above e1, an eased step between.
static float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

// The value t of the way from a to b.
static float mix(float a, float b, float t) { return a + (b - a) * t; }

// The colour t of the way from a to b.
static Colour colour_mix(Colour a, Colour b, float t) {
    return Colour{mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t), mix(a.a, b.a, t)};
}

static Colour colour_scale(Colour c, float k) { return Colour{c.r * k, c.g * k, c.b * k, c.a}; }

// Writes the image as a bottom-left-origin TGA, 24-bit or with alpha.
static bool image_write_tga(const Image& image, const std::string& path, bool alpha) {
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size() * (alpha ? 4 : 3));
    for (const Colour& c : image.pixels) {
        bytes.push_back((uint8_t)lroundf(clamp01(c.b) * 255.0f));
        bytes.push_back((uint8_t)lroundf(clamp01(c.g) * 255.0f));
        bytes.push_back((uint8_t)lroundf(clamp01(c.r) * 255.0f));
        if (alpha) bytes.push_back((uint8_t)lroundf(clamp01(c.a) * 255.0f));
    }
    if (tga_write(path, image.width, image.height, alpha ? 4 : 3, bytes, TGA_ORIGIN_BOTTOM_LEFT)) return true;
    fprintf(stderr, "blobs_data: cannot write %s\n", path.c_str());
    return false;
}

// A well-mixed 32-bit hash of a lattice point and a seed.
static uint32_t hash3(int x, int y, int seed) {
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return h;
}

static float hash_unit(int x, int y, int seed) { return (float)(hash3(x, y, seed) & 0xffffff) / 16777215.0f; }

static int wrap(int i, int period) { return ((i % period) + period) % period; }

// Smooth value noise in 0..1 that repeats every `period` lattice cells.
static float value_noise(float x, float y, int period, int seed) {
    int x0 = (int)floorf(x);
    int y0 = (int)floorf(y);
    float fx = smoothstep(0.0f, 1.0f, x - (float)x0);
    float fy = smoothstep(0.0f, 1.0f, y - (float)y0);
    float a = hash_unit(wrap(x0, period), wrap(y0, period), seed);
    float b = hash_unit(wrap(x0 + 1, period), wrap(y0, period), seed);
    float c = hash_unit(wrap(x0, period), wrap(y0 + 1, period), seed);
    float d = hash_unit(wrap(x0 + 1, period), wrap(y0 + 1, period), seed);
    return mix(mix(a, b, fx), mix(c, d, fx), fy);
}

// Fractal noise over a tile of `size` pixels: `cells` lattice cells across at the
// coarsest octave, each octave twice as fine and half as strong.
static float fractal_noise(float px, float py, int size, int cells, int octaves, int seed) {
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    for (int o = 0; o < octaves; o++) {
        int period = cells << o;
        float scale = (float)period / (float)size;
        sum += weight * value_noise(px * scale, py * scale, period, seed + o * 101);
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

// The cube tile: a bright soft-edged frame around a dimmer glowing face.
static Image make_glowy(void) {
    Image image = image_make(GLOW_SIZE, GLOW_SIZE);
    for (int y = 0; y < GLOW_SIZE; y++) {
        for (int x = 0; x < GLOW_SIZE; x++) {
            float u = ((float)x + 0.5f) / (float)GLOW_SIZE;
            float v = ((float)y + 0.5f) / (float)GLOW_SIZE;
            float edge = std::min(std::min(u, 1.0f - u), std::min(v, 1.0f - v));
            float rim = expf(-powf((edge - 0.07f) / 0.045f, 2.0f));
            float du = u - 0.5f;
            float dv = v - 0.5f;
            float centre = 1.0f - smoothstep(0.0f, 0.5f, sqrtf(du * du + dv * dv));
            float grain = fractal_noise((float)x, (float)y, GLOW_SIZE, 8, 3, 7);
            float face = 0.22f + 0.30f * centre * centre + 0.08f * grain;
            float outer = smoothstep(0.0f, 0.03f, edge);  // dark seam between neighbouring cubes
            float light = (face + 0.95f * rim) * (0.35f + 0.65f * outer);
            image_at(image, x, y) = Colour{light * 0.92f, light * 0.97f, light, 1.0f};
        }
    }
    return image;
}

// Where a pixel of the brick tile lies: its brick's id and its distance to the brick's edge.
struct BrickCell {
    int column;
    int row;
    float edge;  // pixels from the nearest joint centre line, negative never
};

// The brick a pixel of the tile lies in, and where in it.
static BrickCell brick_cell(int x, int y) {
    const int brick_width = BRICK_SIZE / BRICK_COLUMNS;
    const int brick_height = BRICK_SIZE / BRICK_ROWS;
    int row = y / brick_height;
    int shifted = x + (row % 2) * (brick_width / 2);  // running bond: every other course moves half a brick
    BrickCell cell;
    cell.row = row;
    cell.column = (shifted / brick_width) % BRICK_COLUMNS;
    float lx = (float)(shifted % brick_width) + 0.5f;
    float ly = (float)(y % brick_height) + 0.5f;
    cell.edge = std::min(std::min(lx, brick_width - lx), std::min(ly, brick_height - ly));
    return cell;
}

// The brick tile's height field (0 deep in the joints, about 1 on brick faces),
// shared by the colour and the normal map so that both show the same bricks.
static std::vector<float> make_brick_heights(void) {
    std::vector<float> heights((size_t)BRICK_SIZE * BRICK_SIZE);
    for (int y = 0; y < BRICK_SIZE; y++) {
        for (int x = 0; x < BRICK_SIZE; x++) {
            BrickCell cell = brick_cell(x, y);
            // Ragged edges: the joint's border wanders, more so at chipped spots.
            float ragged = (fractal_noise((float)x, (float)y, BRICK_SIZE, 32, 3, 11) - 0.5f) * 4.0f;
            float chip = smoothstep(0.72f, 0.9f, fractal_noise((float)x, (float)y, BRICK_SIZE, 16, 2, 13)) * 5.0f;
            float d = cell.edge + ragged - chip;
            float tilt = (hash_unit(cell.column, cell.row, 17) - 0.5f) * 0.12f;
            float face = 0.86f + tilt + 0.1f * fractal_noise((float)x, (float)y, BRICK_SIZE, 16, 4, 19);
            float brick = smoothstep(BRICK_MORTAR, BRICK_MORTAR + BRICK_BEVEL, d) * face;
            float mortar = 0.08f + 0.07f * fractal_noise((float)x, (float)y, BRICK_SIZE, 128, 2, 23);
            heights[(size_t)y * BRICK_SIZE + x] = std::max(brick, mortar);
        }
    }
    return heights;
}

// The height field at (x, y), wrapping around the tile.
static float brick_height_at(const std::vector<float>& heights, int x, int y) {
    return heights[(size_t)wrap(y, BRICK_SIZE) * BRICK_SIZE + wrap(x, BRICK_SIZE)];
}

// The brick colours: fired-clay bricks of varied tone, mottled and burnt at the
// edges, in pale mortar that darkens where it meets them.
static Image make_brick_colour(const std::vector<float>& heights) {
    static const Colour clays[] = {
        {0.56f, 0.22f, 0.15f, 1}, {0.63f, 0.31f, 0.19f, 1}, {0.46f, 0.19f, 0.14f, 1},
        {0.68f, 0.40f, 0.27f, 1}, {0.36f, 0.16f, 0.13f, 1}, {0.58f, 0.27f, 0.20f, 1},
    };
    const int clay_count = (int)(sizeof(clays) / sizeof(clays[0]));
    Image image = image_make(BRICK_SIZE, BRICK_SIZE);
    for (int y = 0; y < BRICK_SIZE; y++) {
        for (int x = 0; x < BRICK_SIZE; x++) {
            BrickCell cell = brick_cell(x, y);
            float h = brick_height_at(heights, x, y);
            int pick = (int)(hash3(cell.column, cell.row, 29) % (uint32_t)clay_count);
            float tone = 0.82f + 0.32f * hash_unit(cell.column, cell.row, 31);
            float mottle = 0.78f + 0.44f * fractal_noise((float)x, (float)y, BRICK_SIZE, 32, 4, 37);
            float speckle = hash_unit(x, y, 41) > 0.93f ? 0.72f : 1.0f;
            float burn = mix(0.68f, 1.0f, smoothstep(BRICK_MORTAR, BRICK_MORTAR + 12.0f, cell.edge));
            Colour brick = colour_scale(clays[pick], tone * mottle * speckle * burn);
            float grit = 0.8f + 0.3f * fractal_noise((float)x, (float)y, BRICK_SIZE, 128, 2, 43);
            float shade = mix(0.6f, 1.0f, smoothstep(0.0f, BRICK_MORTAR, BRICK_MORTAR - cell.edge + 1.0f));
            Colour mortar = colour_scale(Colour{0.56f, 0.53f, 0.49f, 1}, grit * shade);
            float on_brick = smoothstep(0.2f, 0.45f, h);
            image_at(image, x, y) = colour_mix(mortar, brick, on_brick);
        }
    }
    return image;
}

// The tangent-space normal map of the same height field: x along u, y along v
// (up the image), z out of the surface, each stored as 0.5 + 0.5 * component.
static Image make_brick_normals(const std::vector<float>& heights) {
    Image image = image_make(BRICK_SIZE, BRICK_SIZE);
    for (int y = 0; y < BRICK_SIZE; y++) {
        for (int x = 0; x < BRICK_SIZE; x++) {
            // Sobel gradients, wrapping at the borders so the tile repeats seamlessly.
            float dx = (brick_height_at(heights, x + 1, y - 1) + 2.0f * brick_height_at(heights, x + 1, y) +
                        brick_height_at(heights, x + 1, y + 1)) -
                       (brick_height_at(heights, x - 1, y - 1) + 2.0f * brick_height_at(heights, x - 1, y) +
                        brick_height_at(heights, x - 1, y + 1));
            float dy = (brick_height_at(heights, x - 1, y + 1) + 2.0f * brick_height_at(heights, x, y + 1) +
                        brick_height_at(heights, x + 1, y + 1)) -
                       (brick_height_at(heights, x - 1, y - 1) + 2.0f * brick_height_at(heights, x, y - 1) +
                        brick_height_at(heights, x + 1, y - 1));
            float nx = -dx / 8.0f * BRICK_NORMAL_DEPTH;
            float ny = -dy / 8.0f * BRICK_NORMAL_DEPTH;
            float length = sqrtf(nx * nx + ny * ny + 1.0f);
            image_at(image, x, y) =
                Colour{0.5f + 0.5f * nx / length, 0.5f + 0.5f * ny / length, 0.5f + 0.5f / length, 1.0f};
        }
    }
    return image;
}

// A rectangle of the house texture, in pixels (y up).
struct Rect {
    int x, y, width, height;
};

// The house texture's regions; the model's texture coordinates come from these.
static const Rect HOUSE_FRONT = {0, 0, 240, 160};     // 6 x 4 units: door and two windows
static const Rect HOUSE_BACK = {240, 0, 240, 160};    // 6 x 4 units: three windows
static const Rect HOUSE_SIDE = {0, 160, 200, 160};    // 5 x 4 units: two windows
static const Rect HOUSE_GABLE = {200, 160, 240, 100}; // 6 x 2.5 units: a round window
static const Rect HOUSE_ROOF = {0, 320, 272, 164};    // 6.8 x 4.1 units of slate
static const Rect HOUSE_EAVES = {280, 320, 80, 80};   // plain boards under the overhang
static const Rect HOUSE_CHIMNEY = {368, 320, 80, 80}; // sooty brick

// Is (x, y) inside the rectangle of the given size centred on (cx, cy)?
static bool inside(float x, float y, float cx, float cy, float w, float h) {
    return fabsf(x - cx) <= w * 0.5f && fabsf(y - cy) <= h * 0.5f;
}

// Wooden siding: horizontal boards with dark lap lines, weathered.
static Colour siding(int x, int y) {
    const int board = 10;
    float lap = smoothstep(0.0f, 2.5f, (float)(y % board));
    float grain = fractal_noise((float)x * 0.25f, (float)y, HOUSE_SIZE, 16, 3, 53);
    float plank = 0.92f + 0.1f * hash_unit(y / board, (x + (y / board) * 37) / 90, 59);
    float k = (0.55f + 0.45f * lap) * plank * (0.88f + 0.2f * grain);
    return Colour{0.86f * k, 0.74f * k, 0.55f * k, 0.0f};
}

// A window at local pixel (lx, ly) of a w x h opening: frame, glowing panes, mullions.
// Returns false outside the window.
static bool window_pixel(float lx, float ly, float w, float h, int seed, Colour* out) {
    if (fabsf(lx) > w * 0.5f + 3.0f || fabsf(ly) > h * 0.5f + 3.0f) return false;
    bool sill = ly < -h * 0.5f && fabsf(lx) <= w * 0.5f + 3.0f;
    if (sill || fabsf(lx) > w * 0.5f - 2.0f || fabsf(ly) > h * 0.5f - 2.0f) {
        *out = Colour{0.93f, 0.91f, 0.86f, 0.0f};  // white frame
        return true;
    }
    if (fabsf(lx) < 1.5f || fabsf(ly) < 1.5f) {
        *out = Colour{0.85f, 0.83f, 0.78f, 0.0f};  // mullions
        return true;
    }
    // Warm lamplight, brighter towards the middle; some rooms are dimmer.
    float lamp = 0.55f + 0.45f * hash_unit(seed, 3, 61);
    float falloff = 1.0f - 0.35f * (fabsf(lx) / (w * 0.5f) + fabsf(ly) / (h * 0.5f)) * 0.5f;
    float k = lamp * falloff;
    *out = Colour{1.0f * k, 0.78f * k, 0.38f * k, 0.75f + 0.25f * lamp};
    return true;
}

// Plastered wall with a row of windows and, on the front, a door.
static Colour house_wall(const Rect& r, int x, int y, int windows, bool door, int seed) {
    float lx = (float)(x - r.x) + 0.5f;
    float ly = (float)(y - r.y) + 0.5f;
    Colour c = siding(x, y);
    // A stone plinth along the bottom and a shadowed band under the eaves.
    if (ly < 14.0f) {
        float n = fractal_noise((float)x, (float)y, HOUSE_SIZE, 64, 2, 67);
        c = Colour{0.42f * (0.8f + 0.3f * n), 0.40f * (0.8f + 0.3f * n), 0.38f * (0.8f + 0.3f * n), 0.0f};
    }
    c = colour_scale(c, mix(0.7f, 1.0f, smoothstep(0.0f, 14.0f, (float)r.height - ly)));
    float slot = (float)r.width / (float)windows;
    for (int i = 0; i < windows; i++) {
        float cx = slot * ((float)i + 0.5f);
        if (door && i == windows / 2) {
            if (inside(lx, ly, cx, 44.0f, 36.0f, 88.0f)) {
                float panel = (fabsf(lx - cx) > 12.0f || fabsf(ly - 44.0f) > 34.0f) ? 0.8f : 1.0f;
                float wood = 0.85f + 0.2f * fractal_noise((float)x, (float)y * 0.2f, HOUSE_SIZE, 32, 3, 71);
                c = colour_scale(Colour{0.45f, 0.16f, 0.12f, 0.0f}, panel * wood);
                if (inside(lx, ly, cx, 74.0f, 16.0f, 10.0f)) c = Colour{1.0f, 0.8f, 0.45f, 0.6f};  // fanlight
                if (inside(lx, ly, cx + 11.0f, 42.0f, 4.0f, 4.0f)) c = Colour{0.85f, 0.7f, 0.3f, 0.0f};  // knob
            }
            continue;
        }
        Colour w;
        if (window_pixel(lx - cx, ly - 92.0f, 40.0f, 48.0f, seed + i, &w)) c = w;
    }
    return c;
}

// Gable end: boards under the ridge.
static Colour house_gable(const Rect& r, int x, int y) {
    float lx = (float)(x - r.x) + 0.5f;
    float ly = (float)(y - r.y) + 0.5f;
    Colour c = siding(x, y);
    float dx = lx - (float)r.width * 0.5f;
    float dy = ly - (float)r.height * 0.42f;
    float d = sqrtf(dx * dx + dy * dy);
    if (d < 17.0f) c = Colour{0.93f, 0.91f, 0.86f, 0.0f};
    if (d < 13.0f) c = (fabsf(dx) < 1.5f || fabsf(dy) < 1.5f) ? Colour{0.85f, 0.83f, 0.78f, 0.0f}
                                                              : Colour{1.0f, 0.72f, 0.35f, 0.85f};
    return c;
}

// Slate roof: staggered rows of shingles, each a little different.
static Colour house_roof(const Rect& r, int x, int y) {
    const int row_height = 12;
    const int shingle_width = 16;
    int ly = y - r.y;
    int row = ly / row_height;
    int lx = x - r.x + (row % 2) * (shingle_width / 2);
    int column = lx / shingle_width;
    float in_row = (float)(ly % row_height);
    float in_column = (float)(lx % shingle_width);
    float tone = 0.75f + 0.4f * hash_unit(column, row, 73);
    float edge = smoothstep(0.0f, 2.0f, in_row) * smoothstep(0.0f, 1.5f, in_column) *
                 smoothstep(0.0f, 1.5f, (float)shingle_width - in_column);
    float grain = 0.9f + 0.15f * fractal_noise((float)x, (float)y, HOUSE_SIZE, 64, 2, 79);
    float k = tone * grain * (0.45f + 0.55f * edge);
    return Colour{0.28f * k, 0.30f * k, 0.36f * k, 0.0f};
}

// Weathered vertical boards.
static Colour house_boards(int x, int y) {
    float grain = 0.85f + 0.2f * fractal_noise((float)x, (float)y * 0.2f, HOUSE_SIZE, 32, 3, 83);
    float seam = (x % 16) < 1 ? 0.6f : 1.0f;
    return colour_scale(Colour{0.32f, 0.22f, 0.15f, 0.0f}, grain * seam);
}

// Brick chimney.
static Colour house_chimney(int x, int y) {
    int row = y / 8;
    int shifted = x + (row % 2) * 8;
    bool joint = (y % 8) < 1 || (shifted % 16) < 1;
    float tone = 0.8f + 0.3f * hash_unit(shifted / 16, row, 89);
    return joint ? Colour{0.3f, 0.28f, 0.26f, 0.0f} : colour_scale(Colour{0.42f, 0.2f, 0.16f, 0.0f}, tone);
}

// True when (x, y) lies inside the rectangle.
static bool in_rect(const Rect& r, int x, int y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The house atlas; alpha marks what glows by itself (lit windows), 0 elsewhere.
static Image make_house(void) {
    Image image = image_make(HOUSE_SIZE, HOUSE_SIZE);
    for (int y = 0; y < HOUSE_SIZE; y++) {
        for (int x = 0; x < HOUSE_SIZE; x++) {
            Colour c = Colour{0.2f, 0.2f, 0.2f, 0.0f};
            if (in_rect(HOUSE_FRONT, x, y)) c = house_wall(HOUSE_FRONT, x, y, 3, true, 1);
            else if (in_rect(HOUSE_BACK, x, y)) c = house_wall(HOUSE_BACK, x, y, 3, false, 5);
            else if (in_rect(HOUSE_SIDE, x, y)) c = house_wall(HOUSE_SIDE, x, y, 2, false, 9);
            else if (in_rect(HOUSE_GABLE, x, y)) c = house_gable(HOUSE_GABLE, x, y);
            else if (in_rect(HOUSE_ROOF, x, y)) c = house_roof(HOUSE_ROOF, x, y);
            else if (in_rect(HOUSE_EAVES, x, y)) c = house_boards(x, y);
            else if (in_rect(HOUSE_CHIMNEY, x, y)) c = house_chimney(x, y);
            image_at(image, x, y) = c;
        }
    }
    return image;
}

// Decimal places of the house model's numbers.
static const ObjDigits HOUSE_OBJ_DIGITS = {4, 5, 4};

struct Vec3 {
    float x, y, z;
};

// Texture coordinate of a pixel position inside the atlas.
static void atlas_uv(float px, float py, float* u, float* v) {
    *u = px / (float)HOUSE_SIZE;
    *v = py / (float)HOUSE_SIZE;
}

// Adds one triangle, a vertex of its own for each corner; corners
// counter-clockwise seen from outside, with their atlas pixel positions and one flat normal.
static void house_triangle(ObjMesh& house, const Vec3 p[3], const float uv_pixels[6], Vec3 n) {
    for (int i = 0; i < 3; i++) {
        float u, v;
        atlas_uv(uv_pixels[2 * i], uv_pixels[2 * i + 1], &u, &v);
        house.corners.push_back((int)house.vertices.size());
        house.vertices.push_back({{p[i].x, p[i].y, p[i].z}, {u, v}, {n.x, n.y, n.z}});
    }
}

// Writes a quad a-b-c-d (counter-clockwise from outside) mapped onto a rectangle
// of the atlas: a at its bottom-left, b bottom-right, c top-right, d top-left.
static void house_quad(ObjMesh& house, Vec3 a, Vec3 b, Vec3 c, Vec3 d, const Rect& r, Vec3 n) {
    float x0 = (float)r.x + 0.5f, y0 = (float)r.y + 0.5f;
    float x1 = (float)(r.x + r.width) - 0.5f, y1 = (float)(r.y + r.height) - 0.5f;
    const Vec3 first[3] = {a, b, c};
    const float first_uv[6] = {x0, y0, x1, y0, x1, y1};
    const Vec3 second[3] = {a, c, d};
    const float second_uv[6] = {x0, y0, x1, y1, x0, y1};
    house_triangle(house, first, first_uv, n);
    house_triangle(house, second, second_uv, n);
}

// v scaled to unit length.
static Vec3 normalised(Vec3 v) {
    float l = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vec3{v.x / l, v.y / l, v.z / l};
}

// Writes the house model: walls, gables, roof, eaves and chimney, mapped onto the atlas.
static bool write_house(const std::string& path) {
    ObjMesh house;
    const float X = HOUSE_HALF_WIDTH, Z = HOUSE_HALF_DEPTH, H = HOUSE_WALL_HEIGHT, R = HOUSE_RIDGE_HEIGHT;
    const float O = HOUSE_OVERHANG;
    const float slope = (R - H) / Z;  // roof rise per unit of depth
    const float eave_y = H - O * slope;

    // Walls: front (+z) with the door, back (-z), and the two sides.
    house_quad(house, {-X, 0, Z}, {X, 0, Z}, {X, H, Z}, {-X, H, Z}, HOUSE_FRONT, {0, 0, 1});
    house_quad(house, {X, 0, -Z}, {-X, 0, -Z}, {-X, H, -Z}, {X, H, -Z}, HOUSE_BACK, {0, 0, -1});
    house_quad(house, {X, 0, Z}, {X, 0, -Z}, {X, H, -Z}, {X, H, Z}, HOUSE_SIDE, {1, 0, 0});
    house_quad(house, {-X, 0, -Z}, {-X, 0, Z}, {-X, H, Z}, {-X, H, -Z}, HOUSE_SIDE, {-1, 0, 0});

    // Gables at both ends of the ridge.
    float gx0 = (float)HOUSE_GABLE.x + 0.5f, gx1 = (float)(HOUSE_GABLE.x + HOUSE_GABLE.width) - 0.5f;
    float gy0 = (float)HOUSE_GABLE.y + 0.5f, gy1 = (float)(HOUSE_GABLE.y + HOUSE_GABLE.height) - 0.5f;
    float gmid = 0.5f * (gx0 + gx1);
    const Vec3 east[3] = {{X, H, Z}, {X, H, -Z}, {X, R, 0}};
    const float east_uv[6] = {gx0, gy0, gx1, gy0, gmid, gy1};
    house_triangle(house, east, east_uv, {1, 0, 0});
    const Vec3 west[3] = {{-X, H, -Z}, {-X, H, Z}, {-X, R, 0}};
    house_triangle(house, west, east_uv, {-1, 0, 0});

    // Roof planes, overhanging the walls on every side, and the boards under the eaves.
    Vec3 front_normal = normalised({0, Z, R - H});
    Vec3 back_normal = normalised({0, Z, -(R - H)});
    house_quad(house, {-X - O, eave_y, Z + O}, {X + O, eave_y, Z + O}, {X + O, R, 0}, {-X - O, R, 0}, HOUSE_ROOF,
             front_normal);
    house_quad(house, {X + O, eave_y, -Z - O}, {-X - O, eave_y, -Z - O}, {-X - O, R, 0}, {X + O, R, 0}, HOUSE_ROOF,
             back_normal);
    Vec3 under_front = {0, -front_normal.y, -front_normal.z};
    Vec3 under_back = {0, -back_normal.y, -back_normal.z};
    house_quad(house, {X + O, eave_y, Z + O}, {-X - O, eave_y, Z + O}, {-X - O, R, 0}, {X + O, R, 0}, HOUSE_EAVES,
             under_front);
    house_quad(house, {-X - O, eave_y, -Z - O}, {X + O, eave_y, -Z - O}, {X + O, R, 0}, {-X - O, R, 0}, HOUSE_EAVES,
             under_back);

    // Chimney on the back slope: four sides standing on the roof and a cap.
    const float cx0 = 1.2f, cx1 = 2.0f, cz0 = -1.6f, cz1 = -0.8f, top = R + 0.6f;
    const float base = H + (Z + cz0) * slope - 0.2f;  // below the roof where it is lowest
    house_quad(house, {cx0, base, cz1}, {cx1, base, cz1}, {cx1, top, cz1}, {cx0, top, cz1}, HOUSE_CHIMNEY, {0, 0, 1});
    house_quad(house, {cx1, base, cz0}, {cx0, base, cz0}, {cx0, top, cz0}, {cx1, top, cz0}, HOUSE_CHIMNEY, {0, 0, -1});
    house_quad(house, {cx1, base, cz1}, {cx1, base, cz0}, {cx1, top, cz0}, {cx1, top, cz1}, HOUSE_CHIMNEY, {1, 0, 0});
    house_quad(house, {cx0, base, cz0}, {cx0, base, cz1}, {cx0, top, cz1}, {cx0, top, cz0}, HOUSE_CHIMNEY, {-1, 0, 0});
    house_quad(house, {cx0, top, cz1}, {cx1, top, cz1}, {cx1, top, cz0}, {cx0, top, cz0}, HOUSE_EAVES, {0, 1, 0});
    if (obj_write(path, house, "house2", "A small house: walls, gables, a slate roof with eaves and a chimney.",
                  HOUSE_OBJ_DIGITS))
        return true;
    fprintf(stderr, "blobs_data: cannot write %s\n", path.c_str());
    return false;
}

// Writes the blobs scene's model and textures into a working directory.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: blobs_data <working directory>\n");
        return STATUS_USAGE;
    }
    std::string dir = argv[1];
    std::vector<float> heights = make_brick_heights();
    bool ok = write_house(dir + "/models/house2.obj");
    ok = image_write_tga(make_glowy(), dir + "/texture/glowy.tga", false) && ok;
    ok = image_write_tga(make_brick_colour(heights), dir + "/texture/bricks_colour.tga", false) && ok;
    ok = image_write_tga(make_brick_normals(heights), dir + "/texture/bricks_normals.tga", false) && ok;
    ok = image_write_tga(make_house(), dir + "/texture/house2.tga", true) && ok;
    return ok ? 0 : STATUS_FAILED;
}
