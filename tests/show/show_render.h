// Frames of the show at chosen rows, drawn as the demo draws them in file mode.
#pragma once

#include <string>
#include <vector>

// One frame of the window, bottom row first (as GL reads it), 8-bit RGB.
struct ShowFrame {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Mean colour of a box of a frame, x0..x1 and y0..y1 counted from the top left, 0..1 per channel.
struct ShowColour {
    float r, g, b;
};

// Opens the hidden window, the music (manual output, the module of the working
// directory at the demo's scaler) and a file-mode device, then starts the
// director. The working directory must be laid out like build/run. False when
// there is no display or the module cannot be loaded.
bool show_render_open(void);
// Moves the music to a sync row and draws the frame the demo draws there:
// scene, depth clear, scroller.
ShowFrame show_render_row(int row);
// Stops the director and releases the device and the music.
void show_render_close(void);

ShowColour show_mean_colour(const ShowFrame& frame, int x0, int y0, int x1, int y1);
// Writes the frame as a 256-colour PNG of the given width (scaled to keep its aspect) through ImageMagick.
bool show_write_png(const ShowFrame& frame, const std::string& path, int width);
