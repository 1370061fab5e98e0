// Renders stills of the show: show_stills OUTDIR WIDTH ROW... writes OUTDIR/SCENE-rowROW.png
// for each row (SCENE is the scene shown there), drawn from the track files of the working directory.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/director.h"
#include "tests/show/show_render.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: show_stills OUTDIR WIDTH ROW...   (run in the demo's working directory)\n");
        return 2;
    }
    if (!show_render_open()) {
        fprintf(stderr, "show_stills: no display, or no quarnel.it here\n");
        return 1;
    }
    int status = 0;
    for (int i = 3; i < argc; i++) {
        int row = atoi(argv[i]);
        ShowFrame frame = show_render_row(row);
        const char* scene = active_scene == DIRECTOR_SCENE_TRITHING ? "trithing" : "blobs";
        std::string path = std::string(argv[1]) + "/" + scene + "-row" + std::to_string(row) + ".png";
        if (!show_write_png(frame, path, atoi(argv[2]))) status = 1;
        ShowColour c = show_mean_colour(frame, 0, 0, frame.width, frame.height);
        printf("%s  mean %.3f %.3f %.3f\n", path.c_str(), c.r, c.g, c.b);
        fflush(stdout);
    }
    show_render_close();
    return status;
}
