// Hearing a row: the module played from a sync row for a moment.
#include "editor/music_column/preview.h"

#include "music/row_clock.h"

// Plays short stretches of the module on request. The first preview_row with a path opens the
// output and loads the module; later ones reuse that handle, pausing, seeking and playing again.
// preview_update has to be called regularly, since it compares the caller's clock with stop_at to
// end the sound.
void preview_init(MusicPreview* p, const std::string& path) {
    p->path = path;
    p->tried = false;
    p->handle = 0;
    p->stop_at = -1;
}

// Opens the output and loads the module, once.
static bool preview_open(MusicPreview* p) {
    // A failed first try is remembered too, so later rows do not retry the output or the file.
    if (p->tried) return p->handle != 0;
    p->tried = true;
    if (!music_init(PREVIEW_FREQUENCY)) return false;
    p->handle = music_load(p->path.c_str(), 0);
    if (!p->handle) return false;
    music_set_position_scaler(p->handle, ROW_CLOCK_POSITION_SCALER);
    music_start();
    return true;
}

void preview_row(MusicPreview* p, int32_t row, double now) {
    if (p->path.empty() || !preview_open(p)) return;
    uint64_t position = position_from_row(row);
    // Pausing before the seek silences the previous row even when this one lies past the end.
    music_pause(p->handle);
    if (position == ROW_CLOCK_NO_POSITION || !music_set_position(p->handle, position, MUSIC_POS_ORDER)) {
        p->stop_at = -1;  // past the module's end: nothing to hear
        return;
    }
    music_play(p->handle, false);
    p->stop_at = now + PREVIEW_SECONDS;
}

void preview_update(MusicPreview* p, double now) {
    if (p->stop_at >= 0 && now >= p->stop_at) preview_stop(p);
}

void preview_stop(MusicPreview* p) {
    if (p->handle) music_pause(p->handle);
    p->stop_at = -1;
}

bool preview_playing(const MusicPreview* p) {
    return p->handle && music_is_active(p->handle) == MUSIC_ACTIVE_PLAYING;
}

void preview_free(MusicPreview* p) {
    if (p->handle) music_free_channel(p->handle);
    // Once tried is set, a zero handle keeps later rows silent until preview_init runs again.
    p->handle = 0;
    p->stop_at = -1;
}
