// The offline capture's computations: its options, the sample at which each
// frame is drawn, which frames before the stretch must still be drawn, the
// ffmpeg command, file names and the progress line. No GL, no processes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define CAPTURE_PROGRAM "demo-capture"
#define CAPTURE_DEFAULT_FPS 30
#define CAPTURE_MAX_FPS 240
#define CAPTURE_DEFAULT_VIDEO "capture.mp4"
#define CAPTURE_DEFAULT_FRAMES_DIR "capture-frames"
#define CAPTURE_DEFAULT_STILL "still.png"
// Numbered PNG frames: the number is the frame's index in the show at --fps.
#define CAPTURE_FRAME_PATTERN "frame_%06d.png"
#define CAPTURE_PARTIAL_TAG ".partial-"
#define CAPTURE_PROGRESS_BAR_WIDTH 20
// The H.264 quality: visually lossless for the scenes' smooth gradients.
#define CAPTURE_X264_CRF "18"
#define CAPTURE_AAC_BITRATE "192k"
// The compo video: what parties ask of the video of a realtime entry. H.264
// Main profile in two passes at a mean well above their 8 Mbit/s floor, capped
// within what level 4.1 (Main) allows a decoder's buffer.
#define CAPTURE_DEFAULT_COMPO_VIDEO "compo.mp4"
#define CAPTURE_COMPO_VIDEO_BITRATE "12M"
#define CAPTURE_COMPO_VIDEO_MAXRATE "24M"
#define CAPTURE_COMPO_VIDEO_BUFSIZE "24M"
// The AAC encoder's mean falls a little short of its target on quiet music:
// aimed well above the 192 kbit/s parties ask for.
#define CAPTURE_COMPO_AUDIO_BITRATE "256k"
#define CAPTURE_WAV_HEADER_SIZE 44

// A point in the show: seconds from the start, or a sync row.
enum CaptureWhenKind {
    CAPTURE_WHEN_NONE,     // not given: the start, or the end of the music
    CAPTURE_WHEN_SECONDS,  // "12.5" or "12.5s"
    CAPTURE_WHEN_ROW,      // "r96"
};

struct CaptureWhen {
    CaptureWhenKind kind;
    double value;
};

enum CaptureMode {
    CAPTURE_MODE_VIDEO,  // one video file with the music
    CAPTURE_MODE_PNG,    // a directory of numbered PNG frames
    CAPTURE_MODE_STILL,  // one PNG picture at a whole sync row
};

struct CaptureOptions {
    CaptureMode mode;
    int fps;
    CaptureWhen from;  // first frame: the first at or after this point
    CaptureWhen to;    // end: the first frame at or after this point is not captured
    int32_t still_row;
    bool compo;  // a video as parties ask for it (--compo): always MP4, 30 or 60 fps, two passes
    std::string out;
    bool help;
};

// The --help text.
const char* capture_usage(void);
// Reads "12.5", "12.5s" or "r96" (not negative, finite); false when it is neither.
bool capture_parse_when(const std::string& text, CaptureWhen* when);
// Reads the command line; false with a one-line reason in *error.
bool capture_parse_options(int argc, const char* const* argv, CaptureOptions* options, std::string* error);
// "12.5 s" or "row 96", for messages.
std::string capture_when_text(CaptureWhen when);

// The music's sample at which frame n is drawn: floor(n * rate / fps), exact.
int64_t capture_frame_sample(int64_t frame, int rate, int fps);
// The samples of music that belong to frame n, up to the next frame's sample.
int64_t capture_frame_samples(int64_t frame, int rate, int fps);
// True when frame n, drawn at row, is at or past the point (never for NONE).
bool capture_reached(CaptureWhen when, int64_t frame, int fps, float row);

// Of the frames before the first captured one (each given by the switch value at
// its row), those that must still be drawn so that every scene is built on the
// frame, and from the generator state, that a run from the start builds it on:
// each frame on which the director switches scenes, and the frame before it.
// first_value is the switch value at the first captured frame's row.
std::vector<bool> capture_lead_in_draws(const std::vector<int32_t>& switch_values, int32_t first_value);

// The file name the output is written under until it is complete:
// "dir/show.mp4" -> "dir/show.partial-PID.mp4" (ext replaces the extension).
std::string capture_partial_path(const std::string& out, int pid, const std::string& ext);
// The extension of a path's file name with its dot, lower-cased ("" when none).
std::string capture_extension(const std::string& path);
// The name of frame n in a directory of PNG frames.
std::string capture_frame_name(int64_t frame);
// ffmpeg's arguments (argv[0] = "ffmpeg"): raw bottom-up RGB frames on standard
// input, the music from a WAV file (video only), the output at out.
std::vector<std::string> capture_ffmpeg_args(CaptureMode mode, int fps, int width, int height, int64_t first_frame,
                                             const std::string& wav_path, const std::string& out);

// ffmpeg's arguments for the compo video's first step: the frames (as for a
// video) into a lossless H.264 file at out, which both passes then read.
std::vector<std::string> capture_compo_lossless_args(int fps, int width, int height, const std::string& out);
// The H.264 level of the compo video: 4.1 holds 1080p at 30 fps, 60 fps needs 4.2.
const char* capture_compo_level(int fps);
// ffmpeg's arguments for pass 1 or 2 of the compo video, read from the lossless
// file: pass 1 writes only its statistics (under passlog), pass 2 the MP4 at
// out with the music of the WAV file.
std::vector<std::string> capture_compo_pass_args(int pass, int fps, const std::string& lossless,
                                                 const std::string& wav, const std::string& passlog,
                                                 const std::string& out);

// The 44-byte header of a WAV file of 32-bit float stereo samples; false when
// the data would not fit its 32-bit sizes.
bool capture_wav_header(int64_t frames, int rate, uint8_t header[CAPTURE_WAV_HEADER_SIZE]);

// "[#####---------------] 1.25 fps  0:46 left  30/120 frames"; once finished the
// time left gives way to the time taken.
std::string capture_progress_line(int64_t done, int64_t total, double elapsed_seconds, bool finished);
// Seconds as "m:ss", or "h:mm:ss" from an hour.
std::string capture_duration_text(double seconds);
