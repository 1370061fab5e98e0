// Music layer: plays a tracker module and reports where the listener is in it.
//
// One operation per thing the demo asks of its audio library: open the output,
// load a module, scale the reported row, start, pause, ask whether it plays,
// read and move the position, and release. Positions use the order-mode format:
// bits 0-15 hold the order index, bits 16-31 the pattern row times the position
// scaler (with a scaler of 256 the low 8 of those bits are the row's fraction).
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t MusicHandle;

enum {
    MUSIC_LOAD_LOOP = 0x4,        // loop back to the start at the module's end
    MUSIC_LOAD_PRESCAN = 0x20000, // know the length at load time
};

enum {
    MUSIC_POS_ORDER = 1, // the order-mode position format above
};

enum {
    MUSIC_ACTIVE_STOPPED = 0,
    MUSIC_ACTIVE_PLAYING = 1,
    MUSIC_ACTIVE_PAUSED = 3,
};

enum MusicOutput {
    MUSIC_OUTPUT_DEVICE, // the system's audio device, or a silent real-time clock without one
    MUSIC_OUTPUT_MANUAL, // no device: the caller pulls samples with music_render
};

// Opens the audio output at the given sample rate. Returns true on success.
bool music_init(int frequency, MusicOutput output = MUSIC_OUTPUT_DEVICE);
// Loads a module file; returns its handle, or 0 (with one line on stderr) when it cannot.
MusicHandle music_load(const char* path, uint32_t flags);
// Sets the factor by which the row part of an order-mode position is scaled.
bool music_set_position_scaler(MusicHandle handle, float scaler);
// Starts the output; channels play once they are told to.
bool music_start(void);
// Plays the channel from where it stands, or from its start when restart is true.
bool music_play(MusicHandle handle, bool restart);
// Stops the channel where it is.
bool music_pause(MusicHandle handle);
// Returns MUSIC_ACTIVE_PLAYING, _PAUSED or _STOPPED.
int music_is_active(MusicHandle handle);
// Returns the position the listener hears now (0 for a handle that is not loaded).
uint64_t music_get_position(MusicHandle handle, int mode);
// Moves the channel to a position, keeping its playing or paused state.
bool music_set_position(MusicHandle handle, uint64_t position, int mode);
// Releases a channel.
bool music_free_channel(MusicHandle handle);
// Closes the output and releases every channel.
void music_shutdown(void);

// Manual output only: renders the next frames of the playing channel as
// interleaved stereo floats and advances the position by exactly that much.
// Returns the number of frames written (silence while paused counts too).
size_t music_render(float* interleaved_stereo, size_t frames);
// The sample rate music_init opened, or 0.
int music_sample_rate(void);
// True when the output is the silent stand-in for a missing audio device.
bool music_output_is_silent(void);
