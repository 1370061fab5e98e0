// The capture's outputs: ffmpeg fed through a pipe, the WAV file of the music,
// and the read-back of the rendered frame.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// An ffmpeg process whose standard input is a pipe of raw frames.
struct CaptureEncoder {
    pid_t pid;               // 0 when none runs
    int fd;                  // the pipe's write end; -1 once closed
    double cpu_seconds;      // the process's user and system time, once it has ended
};

// A WAV file of 32-bit float stereo samples being written.
struct CaptureWav {
    FILE* file;
    int64_t frames;
    int rate;
};

// True when an executable of this name is on PATH.
bool capture_find_program(const char* name);
// Starts args[0] (looked up on PATH) with its standard input on a pipe; false with the reason.
bool capture_encoder_start(const std::vector<std::string>& args, CaptureEncoder* encoder, std::string* error);
// Writes all of the bytes to the encoder; false when it has gone or the write failed.
bool capture_encoder_write(CaptureEncoder* encoder, const void* bytes, size_t size);
// Closes the encoder's input and waits for it; false with the reason unless it exited with 0.
bool capture_encoder_finish(CaptureEncoder* encoder, std::string* error);
// Stops the encoder at once and waits for it (for failures: its output is thrown away).
void capture_encoder_abort(CaptureEncoder* encoder);

// Creates a WAV file (its sizes filled in by capture_wav_close); false with errno set.
bool capture_wav_open(const std::string& path, int rate, CaptureWav* wav);
// Appends interleaved stereo frames; false when they cannot be written.
bool capture_wav_write(CaptureWav* wav, const float* samples, size_t frames);
// Writes the final sizes into the header and closes; false when any of it failed.
bool capture_wav_close(CaptureWav* wav);

// Reads the frame just drawn into the window's back buffer: bottom-up rows of RGB bytes.
void capture_read_frame(uint8_t* rgb, int width, int height);
