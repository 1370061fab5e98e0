/*
 * Sets up the demo's music, tracks and director without its main loop, then draws single rows on
 * request and hands back their pixels. The opening call fills the globals music_channel and
 * sync_device, which rendering relies on and closing clears, so the calls must run in the order
 * open, render, close. The resulting frames can then be averaged over a box or written out as a
 * still, both of which flip GL's bottom-up rows.
 */
#include "tests/show/show_render.h"

#include <glad/gl.h>

#include <cstdio>
#include <cstdlib>

#include "main/director.h"
#include "main/shell.h"
#include "music/music.h"
#include "music/row_clock.h"
#include "sync/device.h"
#include "tests/support/gl_context.h"
#include "tests/support/process.h"

bool show_render_open(void) {
    if (!test_gl_context()) return false;
    if (!music_init(SHELL_AUDIO_FREQUENCY, MUSIC_OUTPUT_MANUAL)) return false;
    music_channel = music_load(SHELL_MUSIC_FILE, MUSIC_LOAD_PRESCAN | MUSIC_LOAD_LOOP);
    if (!music_channel) {
        // A failed open is not followed by a close, so the music system is shut down here.
        music_shutdown();
        return false;
    }
    music_set_position_scaler(music_channel, ROW_CLOCK_POSITION_SCALER);
    music_start();
    music_play(music_channel, false);
    // No editor: every track is read from its file in the working directory.
    sync_device = device_create();
    // The director comes last because its scenes look up their tracks in sync_device.
    director_start();
    return true;
}

ShowFrame show_render_row(int row) {
    music_set_position(music_channel, position_from_row(row), MUSIC_POS_ORDER);
    // The scenes read the row from the music themselves; the director is handed the same one.
    float frame_row = (float)row_from_position(music_get_position(music_channel, MUSIC_POS_ORDER));
    director_draw_scene(frame_row);
    // Without this clear the scene's depth values could hide parts of the overlay.
    glClear(GL_DEPTH_BUFFER_BIT);
    director_draw_overlay(frame_row);
    glFinish();
    ShowFrame frame;
    frame.width = SCREEN_WIDTH;
    frame.height = SCREEN_HEIGHT;
    frame.rgb = test_read_window();
    return frame;
}

void show_render_close(void) {
    // The director stops while the device and its tracks still exist.
    director_stop();
    device_destroy(sync_device);
    sync_device = nullptr;
    music_free_channel(music_channel);
    music_channel = 0;
    music_shutdown();
}

ShowColour show_mean_colour(const ShowFrame& frame, int x0, int y0, int x1, int y1) {
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int y = y0; y < y1; y++) {
        // Turns a row counted from the top into a stored one: with a height of 100, y 0 reads row
        // 99.
        const unsigned char* line = &frame.rgb[(size_t)(frame.height - 1 - y) * frame.width * 3];
        for (int x = x0; x < x1; x++, count++)
            for (int c = 0; c < 3; c++) sum[c] += line[x * 3 + c];
    }
    // An empty box gives black and avoids dividing by zero.
    if (count == 0) return {0, 0, 0};
    return {(float)(sum[0] / count / 255), (float)(sum[1] / count / 255), (float)(sum[2] / count / 255)};
}

bool show_write_png(const ShowFrame& frame, const std::string& path, int width) {
    std::string ppm = "P6\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n255\n";
    // PPM runs top to bottom; GL's rows run bottom to top.
    for (int y = frame.height - 1; y >= 0; y--)
        ppm.append((const char*)&frame.rgb[(size_t)y * frame.width * 3], (size_t)frame.width * 3);
    std::string ppm_path = path + ".ppm";
    if (!write_file(ppm_path, ppm)) return false;
    // 256 dithered colours keep a still small enough to live in the repository.
    ProcessResult r = run_program({"/usr/bin/convert", ppm_path, "-resize", std::to_string(width) + "x", "-colors",
                                   "256", "-strip", "-define", "png:compression-level=9", "PNG8:" + path});
    // The intermediate file is removed whether or not the conversion worked.
    remove(ppm_path.c_str());
    if (r.status != 0) fprintf(stderr, "convert: %s", r.err.c_str());
    return r.status == 0;
}
