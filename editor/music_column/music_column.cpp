// The music column: loudness and note starts per sync row, from libopenmpt.
#include "editor/music_column/music_column.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/files.h"
#include "music/row_clock.h"

// libopenmpt's note numbers: 1 to 120 are notes, above are note-off, cut and fade.
#define MUSIC_COLUMN_NOTE_MIN 1
#define MUSIC_COLUMN_NOTE_MAX 120

// The sync row of a tracker row, as the demo's row clock computes it.
static int64_t music_column_sync_row(int32_t order, int32_t row) {
    uint64_t scaled = (uint64_t)((double)row * ROW_CLOCK_POSITION_SCALER);
    if (order < 0 || order > 0xFFFF || row < 0 || scaled > 0xFFFF) return -1;
    return (int64_t)floor(row_from_position((uint64_t)order | (scaled << 16)));
}

// Makes the per-row arrays long enough for row.
static void music_column_reach(MusicColumn* c, int64_t row) {
    if (row >= (int64_t)c->loudness.size()) {
        c->loudness.resize((size_t)row + 1, 0.0f);
        c->bass.resize((size_t)row + 1, 0.0f);
        c->notes.resize((size_t)row + 1, 0);
    }
}

static void music_column_quiet_log(const char*, void*) {}

bool music_column_analyse(const std::string& bytes, MusicColumn* out, std::string* error,
                          const std::atomic<bool>* cancel) {
    *out = MusicColumn();
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), music_column_quiet_log,
                                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!mod) {
        *error = "not a module libopenmpt can play";
        return false;
    }
    // Note starts: every order of the song, every row of its pattern, every channel.
    int32_t orders = openmpt_module_get_num_orders(mod);
    int32_t patterns = openmpt_module_get_num_patterns(mod);
    int32_t channels = openmpt_module_get_num_channels(mod);
    for (int32_t o = 0; o < orders; o++) {
        int32_t p = openmpt_module_get_order_pattern(mod, o);
        if (p < 0 || p >= patterns) continue;  // the order list's skip and end marks
        for (int32_t r = 0; r < openmpt_module_get_pattern_num_rows(mod, p); r++) {
            int64_t row = music_column_sync_row(o, r);
            if (row < 0) continue;
            for (int32_t ch = 0; ch < channels; ch++) {
                int note = openmpt_module_get_pattern_row_channel_command(mod, p, r, ch, OPENMPT_MODULE_COMMAND_NOTE);
                if (note < MUSIC_COLUMN_NOTE_MIN || note > MUSIC_COLUMN_NOTE_MAX) continue;
                music_column_reach(out, row);
                if (out->notes[(size_t)row] < UINT8_MAX) out->notes[(size_t)row]++;
            }
        }
    }
    // Loudness: the song played once, the loudest few milliseconds of each sync row.
    openmpt_module_set_repeat_count(mod, 0);
    float frames[MUSIC_COLUMN_CHUNK * 2];
    float loudest = 0.0f, loudest_bass = 0.0f;
    // Two one-pole low-pass filters in a row keep the bass band.
    const double pole = 1.0 - exp(-2.0 * M_PI * MUSIC_COLUMN_BASS_HZ / MUSIC_COLUMN_RATE);
    double low1 = 0.0, low2 = 0.0;
    for (;;) {
        if (cancel && cancel->load()) {
            openmpt_module_destroy(mod);
            *error = "cancelled";
            return false;
        }
        size_t got = openmpt_module_read_interleaved_float_stereo(mod, MUSIC_COLUMN_RATE, MUSIC_COLUMN_CHUNK, frames);
        if (got == 0) break;
        // The row the chunk ends in: a chunk where a row begins counts for that row, so a
        // hit's first milliseconds never spill onto the row before it.
        int64_t row = music_column_sync_row(openmpt_module_get_current_order(mod), openmpt_module_get_current_row(mod));
        double sum = 0.0, bass_sum = 0.0;
        for (size_t i = 0; i < got; i++) {
            double left = frames[2 * i], right = frames[2 * i + 1];
            sum += left * left + right * right;
            low1 += pole * ((left + right) * 0.5 - low1);
            low2 += pole * (low1 - low2);
            bass_sum += low2 * low2;
        }
        if (row < 0) continue;
        float rms = (float)sqrt(sum / (double)(got * 2));
        float bass = (float)sqrt(bass_sum / (double)got);
        music_column_reach(out, row);
        out->loudness[(size_t)row] = std::max(out->loudness[(size_t)row], rms);
        out->bass[(size_t)row] = std::max(out->bass[(size_t)row], bass);
        loudest = std::max(loudest, rms);
        loudest_bass = std::max(loudest_bass, bass);
    }
    openmpt_module_destroy(mod);
    if (loudest > 0.0f)
        for (float& l : out->loudness) l /= loudest;
    if (loudest_bass > 0.0f)
        for (float& b : out->bass) b /= loudest_bass;
    return true;
}

void music_column_start(MusicColumnJob* job, const std::string& path) {
    job->state = MUSIC_COLUMN_WORKING;
    job->thread = std::thread([job, path]() {
        std::string bytes;
        if (!read_whole_file(path.c_str(), &bytes)) {
            job->error = path + ": cannot read: " + strerror(errno);
            job->state = MUSIC_COLUMN_FAILED;
            return;
        }
        std::string why;
        if (!music_column_analyse(bytes, &job->column, &why, &job->cancel)) {
            job->error = path + ": " + why;
            job->state = MUSIC_COLUMN_FAILED;
            return;
        }
        job->state = MUSIC_COLUMN_READY;
    });
}

void music_column_join(MusicColumnJob* job) {
    job->cancel = true;
    if (job->thread.joinable()) job->thread.join();
}
