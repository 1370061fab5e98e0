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

// The GPU objects the scroller draws with; made once at start-up and never
// released, except that a reload replaces the texture and the program.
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
// Makes the font texture and the text program anew, the readers only reporting
// failures: when both could be made they replace the old ones, which are
// deleted; otherwise the new ones are deleted and the old ones stay. True when replaced.
bool scroller_reload(void);

enum { SCROLLER_FILE_COUNT = 3 };
// Every file scroller_create reads, as paths from the working directory.
extern const char* const SCROLLER_FILES[SCROLLER_FILE_COUNT];
// Fills positions and atlas coordinates for text with its first cell's lower left at (x, y).
void scroller_build_vertices(const char* text, int x, int y, std::vector<glm::vec2>& positions,
                             std::vector<glm::vec2>& uvs);
// Draws scroll_text with the first cell's left edge at x and the line's lower edge at y.
void scroller_draw(int x, int y);
