// The music beside the rows: for every sync row, how loud the module is there
// and how many notes it starts, so that keys can be put on the music's hits.
//
// Rows are mapped exactly as the demo's row clock maps the music's position.
// The analysis renders the whole module once; music_column_start runs it on a
// thread of its own so the window does not wait for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Sample rate of the analysis: plenty to tell a kick from a hi-hat's tail.
#define MUSIC_COLUMN_RATE 22050
// Frames rendered between two looks at the module's position (about 3 ms).
#define MUSIC_COLUMN_CHUNK 64

// Below this frequency (Hz) is the bass band, where kick drums stand out from everything else.
#define MUSIC_COLUMN_BASS_HZ 60.0

struct MusicColumn {
    std::vector<float> loudness;    // per sync row from 0: the loudest moment there, 0..1 of the module's loudest
    std::vector<float> bass;        // the same for the bass band alone
    std::vector<uint8_t> notes;     // per sync row: how many notes start there (at most 255)
};

// Analyses a module's bytes; false with a message in *error when it is not
// a module, or when cancel (if given) turns true before the end.
bool music_column_analyse(const std::string& module_bytes, MusicColumn* out, std::string* error,
                          const std::atomic<bool>* cancel = nullptr);

enum MusicColumnState {
    MUSIC_COLUMN_NONE,     // no module asked for
    MUSIC_COLUMN_WORKING,
    MUSIC_COLUMN_READY,
    MUSIC_COLUMN_FAILED,   // error says why
};

// An analysis running in the background. Read column and error only once state is READY or FAILED.
struct MusicColumnJob {
    std::atomic<int> state{MUSIC_COLUMN_NONE};
    MusicColumn column;
    std::string error;
    std::atomic<bool> cancel{false};
    std::thread thread;
};

// Starts reading and analysing the module file on a thread.
void music_column_start(MusicColumnJob* job, const std::string& path);
// Stops the analysis if it still runs and waits for its thread (at the editor's end).
void music_column_join(MusicColumnJob* job);
