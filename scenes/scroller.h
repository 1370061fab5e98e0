// The scroller: one line of bitmap-font text drawn over every frame.
#pragma once

#include <glad/gl.h>
#include <glm/glm.hpp>
#include <vector>

#define SCROLLER_CELL_SIZE 30          // pixels per glyph cell, both ways
#define SCROLLER_VERTICES_PER_CHAR 6   // two triangles
#define SCROLLER_ATLAS_GRID 16         // the atlas is 16 x 16 cells
#define SCROLLER_ATLAS_CELL 0.0625f    // one cell, in texture coordinates
#define SCROLLER_FONT_FILE "texture/font.tga"
#define SCROLLER_SAMPLER_NAME "myTextureSampler"

// The GPU objects the scroller draws with; made once at start-up, never released.
struct Scroller {
    GLuint font_texture;
    GLuint glyph_vertex_buffer;
    GLuint glyph_uv_buffer;
    GLuint text_program;
    GLint sampler_location;
};

extern Scroller scroller;
extern const char scroll_text[];

// Makes the scroller's texture, buffers and program.
void scroller_create(void);
// Fills positions and atlas coordinates for text with its first cell's lower left at (x, y).
void scroller_build_vertices(const char* text, int x, int y, std::vector<glm::vec2>& positions,
                             std::vector<glm::vec2>& uvs);
// Draws scroll_text with the first cell's left edge at x and the line's lower edge at y.
void scroller_draw(int x, int y);
