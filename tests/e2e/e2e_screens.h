// Checks of what the demo shows on screen: which scene, and where the scroller is.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "scenes/scroller.h"
#include "tests/e2e/e2e_support.h"

// Corner boxes of the frame that show the scene's background and nothing in
// front of it with the tracks the tests use.
inline ::testing::AssertionResult e2e_shows_scene(const Screen& s, bool trithing) {
    if (s.rgb.empty()) return ::testing::AssertionFailure() << "no screenshot";
    const int boxes[2][4] = {{0, 0, 400, 150}, {1520, 0, 1920, 150}};
    for (const auto& b : boxes) {
        MeanColour c = e2e_mean(s, b[0], b[1], b[2], b[3]);
        bool ok = trithing ? e2e_is_violet(c) : e2e_is_red_brown(c);
        if (!ok)
            return ::testing::AssertionFailure()
                   << "box at x " << b[0] << " has mean colour (" << c.r << ", " << c.g << ", " << c.b << "), not the "
                   << (trithing ? "trithing scene's violet" : "blobs scene's red-brown");
    }
    return ::testing::AssertionSuccess();
}

// The scroller's glyphs are drawn orange from the font; nothing in the trithing scene is.
inline bool e2e_is_text_pixel(const unsigned char* p) {
    return p[0] > 200 && p[1] > 110 && p[1] < 235 && p[2] < 190 && p[0] - p[2] > 60;
}

// The scroll text lies where the row puts it: its first cell's left edge at
// x = 3000 - 35 row, its lower edge at y = 60 sin(row) + 120 up from the
// bottom, cells 30 pixels square, a glyph in every cell that is not a space.
// Only for frames of the trithing scene, which has no orange of its own.
inline ::testing::AssertionResult e2e_scroller_at(const Screen& s, double row) {
    if (s.rgb.empty()) return ::testing::AssertionFailure() << "no screenshot";
    const int cell = 30;
    int x = (int)(3000 - 35.0 * row);
    int y = (int)(60.0f * sinf((float)row) + 120.0f);
    int top = E2E_SCREEN_HEIGHT - (y + cell), bottom = E2E_SCREEN_HEIGHT - y;  // rows top..bottom-1
    if (x >= E2E_SCREEN_WIDTH - cell || x < 0) return ::testing::AssertionFailure() << "row " << row << " puts the text off screen";
    auto text_pixels = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int yy = std::max(0, y0); yy < std::min(E2E_SCREEN_HEIGHT, y1); yy++)
            for (int xx = std::max(0, x0); xx < std::min(E2E_SCREEN_WIDTH, x1); xx++)
                n += e2e_is_text_pixel(&s.rgb[((size_t)yy * E2E_SCREEN_WIDTH + xx) * 3]);
        return n;
    };
    // Nothing orange above, below or before the line.
    if (int n = text_pixels(x - 3 * cell, top - 3 * cell, E2E_SCREEN_WIDTH, top))
        return ::testing::AssertionFailure() << n << " text pixels above the line (x " << x << ", top row " << top << ")";
    if (int n = text_pixels(x - 3 * cell, bottom, E2E_SCREEN_WIDTH, bottom + 3 * cell))
        return ::testing::AssertionFailure() << n << " text pixels below the line (x " << x << ", bottom row " << bottom << ")";
    if (int n = text_pixels(x - 3 * cell, top, x, bottom))
        return ::testing::AssertionFailure() << n << " text pixels left of x " << x;
    // Every visible cell: a glyph where the text has a letter, nothing at a space.
    for (int i = 0; scroll_text[i] && x + cell * i < E2E_SCREEN_WIDTH; i++) {
        int x0 = x + cell * i;
        int n = text_pixels(x0, top, x0 + cell, bottom);
        bool space = scroll_text[i] == ' ';
        if (space ? n != 0 : n < 6)
            return ::testing::AssertionFailure() << "cell " << i << " ('" << scroll_text[i] << "') at x " << x0
                                                 << " has " << n << " text pixels";
    }
    return ::testing::AssertionSuccess();
}
