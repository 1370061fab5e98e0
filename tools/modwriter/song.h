// The song as the description gives it: header values, synthesised samples,
// patterns of cells and the order list, ready to be written as a module.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

enum {
    SONG_ROWS = 64,          // rows in every pattern
    SONG_MAX_CHANNELS = 64,
    SONG_MAX_SAMPLES = 99,
    SONG_MAX_PATTERNS = 200,
    SONG_MAX_ORDERS = 255,   // the order list also holds one end marker
};

enum {
    SONG_NOTE_NONE = -1,
    SONG_NOTE_MAX = 119,     // B-9
    SONG_NOTE_CUT = 254,
    SONG_NOTE_OFF = 255,
    SONG_NOTE_MIDDLE_C = 60, // C-5 plays a sample at its C-5 rate
};

// The effect number of an effect letter: A is 1, Z is 26.
constexpr int song_effect(char letter) { return letter - 'A' + 1; }

// One pattern cell; a field left at its "none" value is not written.
struct SongCell {
    int note = SONG_NOTE_NONE;  // 0-119, SONG_NOTE_CUT, SONG_NOTE_OFF or none
    int sample = 0;             // 1-based sample number, 0 for none
    int volume = -1;            // volume column 0-64, -1 for none
    int command = 0;            // effect letter as 1 (A) to 26 (Z), 0 for none
    int param = 0;              // effect parameter 0-255

    bool empty() const { return note == SONG_NOTE_NONE && sample == 0 && volume < 0 && command == 0; }
};

struct SongPattern {
    std::string name;
    int line;  // where the description defines it
    SongCell cells[SONG_ROWS][SONG_MAX_CHANNELS];
};

// Synthesis parameters of one sample, by name; which names apply depends on the kind.
struct SongSampleDef {
    std::string name;
    std::string kind;  // kick, snare, noise or tone
    int line;
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> words;
    std::map<std::string, int> lines;  // where each key was given, for messages
};

// A synthesised sample as it goes into the module.
struct SongSample {
    std::string name;
    std::vector<int16_t> pcm;
    uint32_t c5_rate = 44100;  // playback rate of note C-5
    bool loop = false;
    uint32_t loop_begin = 0;
    uint32_t loop_end = 0;
    int default_volume = 64;
};

struct Song {
    std::string title;
    int speed = 6;
    int tempo = 125;
    int global_volume = 128;
    int mixing_volume = 48;
    int channels = 0;
    int pan[SONG_MAX_CHANNELS];
    std::vector<SongSampleDef> sample_defs;
    std::vector<SongSample> samples;  // made from sample_defs, in the same order
    std::vector<SongPattern> patterns;
    std::vector<int> orders;  // pattern indices
};

// A fault in the description: the line it was found on and what is wrong.
struct SongError : std::runtime_error {
    int line;
    SongError(int at, const std::string& message) : std::runtime_error(message), line(at) {}
};

// Reads a note name such as C-5 or F#3 at pos (and moves past it); -1 when there is none.
int song_note_parse(const std::string& text, size_t& pos);
// Reads a song description; throws SongError (with a line number) on bad input.
Song song_parse(const std::string& text);
// Checks a sample's settings against its kind; throws SongError at the faulty line.
void synth_check_settings(const SongSampleDef& def);
// Synthesises every sample of the song from its definition; throws SongError.
void synth_samples(Song& song);
// Serialises the song as an Impulse Tracker module.
std::vector<uint8_t> it_write(const Song& song);
