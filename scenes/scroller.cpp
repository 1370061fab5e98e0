// The scroller: one line of text from a 16 x 16 glyph atlas, drawn over every frame.
#include "scenes/scroller.h"

#include <cstring>

#include "assets/asset_load.h"
#include "assets/text_program.h"
#include "assets/tga.h"

// Turns a text into textured quads and draws them as one blended line. scroller_create must run
// first with a GL context current, because drawing and reloading both work on the GL names it
// stores in the shared scroller record. Each draw rebuilds the vertex arrays on the CPU, uploads
// them to the two buffers and issues a single draw call, so moving the text only takes a different
// x.
Scroller scroller;

// Credits, 15 spaces, greetings, 20 spaces, the party, 16 spaces, the farewell.
const char scroll_text[] =
    "quarnel.it by Quarnel Collective: code Vexa, pixels Mott, tunes Lumen, sync Tarow. "
    "How many of our engineers does it take to make a bitmap font? FreeType."
    "               "
    "Greetings to: Fjordlight ~ Nullpunkt ~ Kestrel ~ Moss&Ohm ~ Pixelbarn ~ Vantablu ~ "
    "Quadrant ~ Softfocus ~ Ironlace ~ Gloom ~ TidalHex ~ Paperjet ~ Umbra9 ~ Larkspur ~ "
    "Bytefolk ~ Coil"
    "                    "
    "Have a great party at Fjordjam 2027 in Lower Vossby, mind the moose!! (ha ha)"
    "                "
    "this scroller will now repeat...";

const char* const SCROLLER_FILES[SCROLLER_FILE_COUNT] = {SCROLLER_FONT_FILE, TEXT_VERTEX_PATH, TEXT_FRAGMENT_PATH};

void scroller_create(void) {
    scroller.font_texture = texture_from_tga(SCROLLER_FONT_FILE);
    glGenBuffers(1, &scroller.glyph_vertex_buffer);
    glGenBuffers(1, &scroller.glyph_uv_buffer);
    scroller.text_program = load_text_program();
    scroller.sampler_location = glGetUniformLocation(scroller.text_program, SCROLLER_SAMPLER_NAME);
}

bool scroller_reload(void) {
    // The glyph buffers are refilled every frame and stay; the rest is made beside the old.
    AssetReload reload = asset_reload_begin();
    GLuint font_texture = texture_from_tga(SCROLLER_FONT_FILE);
    GLuint text_program = load_text_program();
    // Both loads run before this check, so a failure in either one discards the pair and the
    // record is never half replaced.
    if (!asset_reload_end(reload)) {
        glDeleteTextures(1, &font_texture);
        glDeleteProgram(text_program);
        return false;
    }
    glDeleteTextures(1, &scroller.font_texture);
    // A program that is still current would outlive its deletion.
    glUseProgram(0);
    glDeleteProgram(scroller.text_program);
    scroller.font_texture = font_texture;
    scroller.text_program = text_program;
    // Uniform locations belong to one linked program, so the old value can't be carried over to
    // the new one.
    scroller.sampler_location = glGetUniformLocation(text_program, SCROLLER_SAMPLER_NAME);
    return true;
}

// Appends six entries per character to both vectors without clearing them, so the caller passes
// empty ones; an empty text adds nothing. With x = 100, the character at index 2 spans 160 to 190.
void scroller_build_vertices(const char* text, int x, int y, std::vector<glm::vec2>& positions,
                             std::vector<glm::vec2>& uvs) {
    size_t n = strlen(text);
    float y_bottom = (float)y;
    float y_top = (float)(y + SCROLLER_CELL_SIZE);
    for (size_t i = 0; i < n; i++) {
        float x_left = (float)(x + SCROLLER_CELL_SIZE * (int)i);
        float x_right = (float)(x + SCROLLER_CELL_SIZE * (int)i + SCROLLER_CELL_SIZE);
        // Both triangles run counter-clockwise with y pointing up, so they count as front faces
        // under GL's default winding if culling is on.
        positions.push_back({x_left, y_top});
        positions.push_back({x_left, y_bottom});
        positions.push_back({x_right, y_top});
        positions.push_back({x_right, y_bottom});
        positions.push_back({x_right, y_top});
        positions.push_back({x_left, y_bottom});
        // Unsigned, so that codes above 127 can't give a negative cell. The code indexes the atlas
        // row by row: 'A' is 65, column 1 and row 4, giving s0 = 0.0625 and t0 = 0.25.
        unsigned char k = (unsigned char)text[i];
        float s0 = (float)(k % SCROLLER_ATLAS_GRID) * SCROLLER_ATLAS_CELL;
        float t0 = (float)(k / SCROLLER_ATLAS_GRID) * SCROLLER_ATLAS_CELL;
        float s1 = s0 + SCROLLER_ATLAS_CELL;
        float t1 = t0 + SCROLLER_ATLAS_CELL;
        // The smaller t goes with the upper edge, in the same corner order as the positions above.
        uvs.push_back({s0, t0});
        uvs.push_back({s0, t1});
        uvs.push_back({s1, t0});
        uvs.push_back({s1, t1});
        uvs.push_back({s1, t0});
        uvs.push_back({s0, t1});
    }
}

void scroller_draw(int x, int y) {
    std::vector<glm::vec2> positions, uvs;
    scroller_build_vertices(scroll_text, x, y, positions, uvs);
    glBindBuffer(GL_ARRAY_BUFFER, scroller.glyph_vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(positions.size() * sizeof(glm::vec2)), positions.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, scroller.glyph_uv_buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(uvs.size() * sizeof(glm::vec2)), uvs.data(), GL_STATIC_DRAW);

    glUseProgram(scroller.text_program);
    // The trithing scene leaves unit 1 active, so unit 0 is selected before binding.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scroller.font_texture);
    glUniform1i(scroller.sampler_location, 0);

    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, scroller.glyph_vertex_buffer);
    // The pointer call records the buffer bound at that moment, hence a bind before each. Indices
    // 0 and 1 are fixed here, so the vertex shader must take position and atlas coordinate there.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, (void*)0);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, scroller.glyph_uv_buffer);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, (void*)0);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)positions.size());
    glDisable(GL_BLEND);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
}
