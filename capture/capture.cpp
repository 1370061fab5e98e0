/*
 * Makes the decisions of an offline capture that need neither a window nor a running encoder. The
 * command line becomes a checked set of options, and those options then steer which frames are
 * reached, how much sound belongs to a frame, what the output files are called and which arguments
 * ffmpeg gets. Nothing here starts ffmpeg or writes a file: callers receive strings, argument
 * lists and header bytes to act on. The functions share no mutable state and work from their
 * arguments. For a compo video the order matters: the lossless file is made first, then pass 1
 * reads it, then pass 2 reads it again with the statistics of pass 1.
 */
#include "capture/capture.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/director.h"

// A frame counts as reached when it is within this much of a frame of a point
// in seconds, so that "0.1" at 30 fps is frame 3 despite 0.1 * 30 > 3 in binary.
#define CAPTURE_FRAME_EPSILON 1e-6

// The limits, defaults and file names are typed out in this text while the parser takes them from
// constants, so a change to a constant has to be repeated here by hand.
static const char CAPTURE_USAGE[] =
    "usage: demo-capture [--fps N] [--from WHEN] [--to WHEN] [--out FILE.mp4]\n"
    "       demo-capture --png [--fps N] [--from WHEN] [--to WHEN] [--out DIR]\n"
    "       demo-capture --still rROW [--out FILE.png]\n"
    "       demo-capture --compo [--fps 30|60] [--from WHEN] [--to WHEN] [--out FILE.mp4]\n"
    "\n"
    "Renders the show offline, frame by frame, into a video: frame n shows the row\n"
    "the music has reached at n / fps seconds, and the music is rendered with it.\n"
    "Run it in the demo's working directory (build/run): it reads the same module,\n"
    "data and track files as the demo does without an editor.\n"
    "\n"
    "  --fps N        frames per second, 1 to 240 (default 30)\n"
    "  --from WHEN    start at the first frame at or after WHEN (default: the start)\n"
    "  --to WHEN      stop before the first frame at or after WHEN (default: the end\n"
    "                 of the music)\n"
    "  --out PATH     where to write (default capture.mp4, capture-frames with --png,\n"
    "                 still.png with --still); a video is .mp4, .mkv or .mov\n"
    "  --png          write numbered PNG frames (frame_000123.png is frame 123 of\n"
    "                 the show) into the directory --out instead of a video\n"
    "  --still rROW   write one PNG picture of the show at exactly sync row ROW, the\n"
    "                 picture the demo shows when the editor seeks there\n"
    "  --compo        write the compo video parties ask for: MP4, H.264 Main\n"
    "                 profile (level 4.1; 4.2 at 60 fps) in two passes at 12 Mbit/s,\n"
    "                 AAC-LC stereo at 256 kbit/s, 30 or 60 fps (default compo.mp4);\n"
    "                 the frames wait in a lossless file beside --out meanwhile\n"
    "  -h, --help     show this text\n"
    "\n"
    "WHEN is seconds (\"12.5\" or \"12.5s\") or a sync row (\"r96\", numbered as the\n"
    "sync editor numbers them).\n"
    "The output is written under a temporary name beside --out and takes its name\n"
    "only once it is complete. Videos are H.264 with AAC sound, made by ffmpeg.\n"
    "Progress goes to standard error.\n";

const char* capture_usage(void) { return CAPTURE_USAGE; }

// Reads a whole non-negative finite decimal number; false otherwise.
static bool capture_parse_number(const std::string& text, double* value) {
    // strtod would skip leading white space and accept a sign, so both are refused before it runs.
    if (text.empty() || isspace((unsigned char)text[0]) || text[0] == '-' || text[0] == '+') return false;
    const char* start = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // make a good number look bad.
    errno = 0;
    double v = strtod(start, &end);
    // strtod also takes "inf", "nan" and hexadecimal; only plain decimals are points in the show.
    for (const char* p = start; p < end; p++)
        if (!isdigit((unsigned char)*p) && *p != '.') return false;
    // No progress means there was no number (as in "."), a leftover character means trailing text
    // (as in "12x"), and errno catches values out of range. "1e3" has already failed on its "e".
    if (end == start || *end || errno || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool capture_parse_when(const std::string& text, CaptureWhen* when) {
    CaptureWhen w = {CAPTURE_WHEN_SECONDS, 0.0};
    std::string number = text;
    if (!number.empty() && number[0] == 'r') {
        w.kind = CAPTURE_WHEN_ROW;
        number = number.substr(1);
    } else if (!number.empty() && number.back() == 's') {
        number.pop_back();
    }
    if (!capture_parse_number(number, &w.value)) return false;
    *when = w;
    return true;
}

// Used to quote times in error messages. %g keeps six significant digits, so 12.5 reads "12.5 s"
// but a very long number is shortened.
std::string capture_when_text(CaptureWhen when) {
    char text[64];
    if (when.kind == CAPTURE_WHEN_ROW)
        snprintf(text, sizeof text, "row %g", when.value);
    else
        snprintf(text, sizeof text, "%g s", when.value);
    return text;
}

// Takes an option's value from "--name=value" or the next argument.
static bool capture_option_value(int argc, const char* const* argv, int* i, const std::string& name,
                                 const char* inline_value, std::string* value, std::string* error) {
    // Tested by pointer and not by content, so "--out=" counts as a value that is empty and is
    // left for the caller to judge.
    if (inline_value) {
        *value = inline_value;
        return true;
    }
    // The next argument is taken whatever it looks like, so "--out --png" names a path "--png".
    // Advancing the caller's index keeps its loop from reading that argument again as an option.
    if (*i + 1 >= argc) {
        *error = name + " needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

// Works on a local copy and hands it over only on success; on failure the caller's options stay as
// they were and the error text says why. The loop checks each option by itself, and the rules
// between options wait until after it, because options may come in any order. When an option is
// repeated, the last value wins.
bool capture_parse_options(int argc, const char* const* argv, CaptureOptions* options, std::string* error) {
    CaptureOptions o;
    o.mode = CAPTURE_MODE_VIDEO;
    o.fps = CAPTURE_DEFAULT_FPS;
    o.from = o.to = CaptureWhen{CAPTURE_WHEN_NONE, 0.0};
    o.still_row = 0;
    o.compo = false;
    o.help = false;
    bool png = false, still = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string name = arg;
        const char* inline_value = nullptr;
        size_t equals = arg.find('=');
        // Splits at the first equals sign, so "--out=a=b.mp4" gives the path "a=b.mp4". The value
        // points into argv itself and so stays valid after the local strings are gone.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            inline_value = argv[i] + equals + 1;
        }
        std::string value;
        if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "--png") {
            if (inline_value) {
                *error = name + " takes no value";
                return false;
            }
            png = true;
        } else if (name == "--compo") {
            if (inline_value) {
                *error = name + " takes no value";
                return false;
            }
            o.compo = true;
        } else if (name == "--fps") {
            if (!capture_option_value(argc, argv, &i, name, inline_value, &value, error)) return false;
            char* end = nullptr;
            errno = 0;
            long fps = strtol(value.c_str(), &end, 10);
            // strtol accepts leading spaces and a sign, hence the test of the first character.
            // "30.0" and "30x" fail on the leftover text, and 0 fails the range.
            if (value.empty() || !isdigit((unsigned char)value[0]) || *end || errno || fps < 1 ||
                fps > CAPTURE_MAX_FPS) {
                *error = "--fps wants a whole number from 1 to 240, not '" + value + "'";
                return false;
            }
            o.fps = (int)fps;
        } else if (name == "--from" || name == "--to") {
            if (!capture_option_value(argc, argv, &i, name, inline_value, &value, error)) return false;
            CaptureWhen* when = name == "--from" ? &o.from : &o.to;
            if (!capture_parse_when(value, when)) {
                *error = name + " wants seconds (12.5 or 12.5s) or a sync row (r96), not '" + value + "'";
                return false;
            }
        } else if (name == "--still") {
            if (!capture_option_value(argc, argv, &i, name, inline_value, &value, error)) return false;
            CaptureWhen when;
            // The bound is checked before the cast below, since converting a double that does not
            // fit an int32_t is undefined. "r96.0" passes as row 96, "r96.5" does not.
            if (!capture_parse_when(value, &when) || when.kind != CAPTURE_WHEN_ROW || when.value != floor(when.value) ||
                when.value > INT32_MAX) {
                *error = "--still wants a whole sync row (r96), not '" + value + "'";
                return false;
            }
            o.still_row = (int32_t)when.value;
            still = true;
        } else if (name == "--out") {
            if (!capture_option_value(argc, argv, &i, name, inline_value, &value, error)) return false;
            if (value.empty()) {
                *error = "--out wants a path";
                return false;
            }
            o.out = value;
        } else if (arg.compare(0, 1, "-") == 0) {
            *error = "unknown option '" + arg + "'";
            return false;
        } else {
            *error = "unexpected argument '" + arg + "'";
            return false;
        }
    }
    // Help skips the rules between options and the output defaults, but only once the whole line
    // has parsed: "--help" followed by an unknown option still fails.
    if (o.help) {
        *options = o;
        return true;
    }
    if (png && still) {
        *error = "--png and --still do not go together";
        return false;
    }
    if (o.compo && (png || still)) {
        *error = std::string("--compo and ") + (png ? "--png" : "--still") + " do not go together";
        return false;
    }
    if (o.compo && o.fps != 30 && o.fps != 60) {
        *error = "--compo wants --fps 30 or 60, not " + std::to_string(o.fps);
        return false;
    }
    if (still && (o.from.kind != CAPTURE_WHEN_NONE || o.to.kind != CAPTURE_WHEN_NONE)) {
        *error = "--still takes no --from or --to";
        return false;
    }
    // Only bounds of the same kind can be compared here, as relating rows to seconds takes the
    // music. "--from 10 --to r96" therefore passes whatever the row's time is. Equal bounds are
    // refused because they would leave no frames.
    if (o.from.kind != CAPTURE_WHEN_NONE && o.from.kind == o.to.kind && o.to.value <= o.from.value) {
        *error = "--to (" + capture_when_text(o.to) + ") must come after --from (" + capture_when_text(o.from) + ")";
        return false;
    }
    // The clashing pairs were refused above, so at most one of the two flags is set.
    o.mode = still ? CAPTURE_MODE_STILL : png ? CAPTURE_MODE_PNG : CAPTURE_MODE_VIDEO;
    std::string ext = capture_extension(o.out);
    if (o.compo) {
        if (o.out.empty()) o.out = CAPTURE_DEFAULT_COMPO_VIDEO;
        // The extension comes back in lower case, so "SHOW.MP4" is accepted and keeps its
        // spelling.
        if (capture_extension(o.out) != ".mp4") {
            *error = "--out '" + o.out + "' must end in .mp4 for --compo";
            return false;
        }
    } else if (o.mode == CAPTURE_MODE_VIDEO) {
        if (o.out.empty()) o.out = CAPTURE_DEFAULT_VIDEO;
        ext = capture_extension(o.out);
        if (ext != ".mp4" && ext != ".mkv" && ext != ".mov") {
            *error = "--out '" + o.out + "' must end in .mp4, .mkv or .mov (or use --png for frames)";
            return false;
        }
    } else if (o.mode == CAPTURE_MODE_STILL) {
        if (o.out.empty()) o.out = CAPTURE_DEFAULT_STILL;
        if (capture_extension(o.out) != ".png") {
            *error = "--out '" + o.out + "' must end in .png for --still";
            return false;
        }
    } else if (o.out.empty()) {
        // Frames go into a directory, so its name needs no particular ending.
        o.out = CAPTURE_DEFAULT_FRAMES_DIR;
    }
    // The directory's own name is what PNG frames are renamed into; a
    // trailing slash would make "dir/.partial-N" out of its partial name.
    while (o.out.size() > 1 && o.out.back() == '/') o.out.pop_back();
    *options = o;
    return true;
}

// First sample of a frame, rounded down and counted from the start of the show, so rounding never
// accumulates. At 44100 Hz and 24 fps a frame lasts 1837.5 samples: frame 1 starts at 1837 and
// frame 2 at 3675. Multiplying before dividing, in 64 bits, keeps the fraction from being lost
// early.
int64_t capture_frame_sample(int64_t frame, int rate, int fps) { return frame * rate / fps; }

// Taking the distance between neighbouring starts makes consecutive frames join without a gap or
// overlap. In the 24 fps example frame 0 gets 1837 samples and frame 1 gets 1838, so a buffer must
// not assume one fixed size.
int64_t capture_frame_samples(int64_t frame, int rate, int fps) {
    return capture_frame_sample(frame + 1, rate, fps) - capture_frame_sample(frame, rate, fps);
}

// Seconds are judged by the frame number alone and rows by the row alone: 12.5 seconds at 30 fps
// is first reached at frame 375. A bound that was not given is never reached, so the caller needs
// another way to end, and must handle a missing start itself.
bool capture_reached(CaptureWhen when, int64_t frame, int fps, float row) {
    switch (when.kind) {
        case CAPTURE_WHEN_SECONDS:
            return (double)frame >= when.value * fps - CAPTURE_FRAME_EPSILON;
        case CAPTURE_WHEN_ROW:
            return (double)row >= when.value;
        case CAPTURE_WHEN_NONE:
            break;
    }
    return false;
}

// Finds which frames before the captured stretch must really be drawn, one flag per lead-in frame.
// It replays the director's choices over the switch values, starting from the blobs scene. If
// director_action reports a switch at frame 5, frames 4 and 5 are marked; the rest can stay
// undrawn.
std::vector<bool> capture_lead_in_draws(const std::vector<int32_t>& switch_values, int32_t first_value) {
    size_t count = switch_values.size();
    std::vector<bool> draws(count, false);
    int active = DIRECTOR_SCENE_BLOBS;
    // One step past the lead-in, the value of the first captured frame is tried too, because a
    // switch there still needs the last lead-in frame drawn.
    for (size_t i = 0; i <= count; i++) {
        int32_t v = i < count ? switch_values[i] : first_value;
        DirectorAction action = director_action(active, v);
        bool switches = action == DIRECTOR_SWITCH_TO_BLOBS || action == DIRECTOR_SWITCH_TO_TRITHING;
        if (!switches) continue;
        // The scene about to be freed must have drawn a frame: its frame leaves
        // the generator where a run from the start leaves it for the new build.
        if (i > 0) draws[i - 1] = true;
        // The frame that switches is marked as well; the first captured frame has no entry in the
        // list.
        if (i < count) draws[i] = true;
        // The next decision depends on the scene now showing, so skipping this would report the
        // same switch again.
        active = action == DIRECTOR_SWITCH_TO_BLOBS ? DIRECTOR_SCENE_BLOBS : DIRECTOR_SCENE_TRITHING;
    }
    return draws;
}

// Returns the extension with its dot, in lower case, or an empty string. Only a dot inside the
// last path component counts: "a.b/clip" and "dir/.mp4" have none, while "x.tar.GZ" gives ".gz".
std::string capture_extension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= start) return "";
    std::string ext = path.substr(dot);
    // tolower is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII.
    for (char& c : ext) c = (char)tolower((unsigned char)c);
    return ext;
}

// Puts the tag and process id between the stem and the wanted extension, so "show.mp4" with id 42
// becomes "show", the tag, then "42.mp4". The directory stays the same, which lets a finished file
// be renamed into place, and the id keeps two running captures apart. The extension goes last
// because ffmpeg chooses the container by it when no format is given.
std::string capture_partial_path(const std::string& out, int pid, const std::string& ext) {
    std::string own_ext = capture_extension(out);
    std::string stem = out.substr(0, out.size() - own_ext.size());
    return stem + CAPTURE_PARTIAL_TAG + std::to_string(pid) + ext;
}

// Shares its pattern with the PNG arguments for ffmpeg, so the names built here match the files
// ffmpeg writes. The number is narrowed to int for the pattern.
std::string capture_frame_name(int64_t frame) {
    char name[64];
    snprintf(name, sizeof name, CAPTURE_FRAME_PATTERN, (int)frame);
    return name;
}

// ffmpeg reading raw frames of the given size and rate from its standard input.
static std::vector<std::string> capture_raw_input_args(int fps, int width, int height) {
    // Raw video has no header, so size, pixel format and rate must be stated, and each frame piped
    // in must be exactly width * height * 3 bytes: 2,764,800 for 1280x720. -nostdin stops ffmpeg
    // from reading the picture pipe as keyboard commands, and -y replaces an existing file without
    // asking.
    return {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
            // GL hands the rows bottom-up; vflip puts them the right way up.
            "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", std::to_string(width) + "x" + std::to_string(height),
            "-framerate", std::to_string(fps), "-i", "pipe:0"};
}

// Order matters to ffmpeg: options apply to the next file named, so those of the input come first
// and the output path ends the list. The sound path is used only for video and the first frame
// number only for PNG frames.
std::vector<std::string> capture_ffmpeg_args(CaptureMode mode, int fps, int width, int height, int64_t first_frame,
                                             const std::string& wav_path, const std::string& out) {
    std::vector<std::string> args = capture_raw_input_args(fps, width, height);
    if (mode == CAPTURE_MODE_VIDEO) {
        // The maps take the picture from the pipe, input 0, and the sound from the WAV, input 1.
        // Because yuv420p halves the colour planes both ways, libx264 needs an even width and
        // height.
        args.insert(args.end(), {"-i", wav_path, "-map", "0:v", "-map", "1:a", "-vf", "vflip", "-c:v", "libx264",
                                 "-preset", "medium", "-crf", CAPTURE_X264_CRF, "-pix_fmt", "yuv420p", "-c:a", "aac",
                                 "-b:a", CAPTURE_AAC_BITRATE});
        std::string ext = capture_extension(out);
        // The index up front lets a player start before the whole file is there.
        if (ext == ".mp4" || ext == ".mov") args.insert(args.end(), {"-movflags", "+faststart"});
        args.push_back(out);
    } else if (mode == CAPTURE_MODE_PNG) {
        // Numbering starts at the show's own frame number, so a capture from 10 seconds at 30 fps
        // begins with frame 300 and not 0.
        args.insert(args.end(), {"-vf", "vflip", "-f", "image2", "-start_number", std::to_string(first_frame),
                                 out + "/" + CAPTURE_FRAME_PATTERN});
    } else {
        // -update 1 makes image2 treat the path as one plain file name instead of a numbered
        // pattern.
        args.insert(args.end(), {"-vf", "vflip", "-frames:v", "1", "-f", "image2", "-update", "1", out});
    }
    return args;
}

// Two passes have to read the pictures twice, but the pipe delivers them once, so they are kept in
// this file. It carries no sound; that joins in pass 2. The container is named outright, so the
// file's extension does not matter.
std::vector<std::string> capture_compo_lossless_args(int fps, int width, int height, const std::string& out) {
    std::vector<std::string> args = capture_raw_input_args(fps, width, height);
    // Quantiser 0 is lossless; the picture is already in the passes' 4:2:0.
    args.insert(args.end(), {"-vf", "vflip", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt",
                             "yuv420p", "-f", "matroska", out});
    return args;
}

// Level 4.1 allows 245,760 macroblocks a second. A 1920x1080 picture has 8,160, so 30 fps needs
// 244,800 and fits, while 60 fps needs 489,600 and takes level 4.2.
const char* capture_compo_level(int fps) { return fps > 30 ? "4.2" : "4.1"; }

// Both passes must get the same passlog, since pass 1 writes the statistics there that pass 2
// spends its bits by. The encoder settings are built once for both so that they cannot drift
// apart.
std::vector<std::string> capture_compo_pass_args(int pass, int fps, const std::string& lossless,
                                                 const std::string& wav, const std::string& passlog,
                                                 const std::string& out) {
    // No vflip here: the lossless file was already turned the right way up when it was written.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", lossless};
    if (pass == 2) args.insert(args.end(), {"-i", wav, "-map", "0:v", "-map", "1:a"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "slow", "-profile:v", "main", "-level:v",
                             capture_compo_level(fps), "-pix_fmt", "yuv420p", "-r", std::to_string(fps), "-b:v",
                             CAPTURE_COMPO_VIDEO_BITRATE, "-maxrate", CAPTURE_COMPO_VIDEO_MAXRATE, "-bufsize",
                             CAPTURE_COMPO_VIDEO_BUFSIZE, "-pass", std::to_string(pass), "-passlogfile", passlog});
    if (pass == 1) {
        // Pass 1 is run only for its statistics, so sound is left out and the picture goes to the
        // null muxer; the output path is not used.
        args.insert(args.end(), {"-an", "-f", "null", "-"});
    } else {
        args.insert(args.end(), {"-c:a", "aac", "-profile:a", "aac_low", "-ac", "2", "-b:a", CAPTURE_COMPO_AUDIO_BITRATE,
                                 "-movflags", "+faststart", "-f", "mp4", out});
    }
    return args;
}

// Stores a value little-endian in n bytes.
static void capture_put_le(uint8_t* at, uint64_t value, int n) {
    // Shifting gives the same bytes on any host: 44100 (0xAC44) in four bytes is 44 AC 00 00. Bits
    // above n bytes are dropped, so callers must check the range.
    for (int i = 0; i < n; i++) at[i] = (uint8_t)(value >> (8 * i));
}

// Builds the whole header from a length known beforehand, so exactly that many stereo frames must
// follow it. One second at 44100 Hz is 352,800 data bytes.
bool capture_wav_header(int64_t frames, int rate, uint8_t header[CAPTURE_WAV_HEADER_SIZE]) {
    const int channels = 2, bytes_per_sample = 4;
    const int64_t data_bytes = frames * channels * bytes_per_sample;
    // The RIFF size is a 32-bit field that counts the data and the header after its first 8 bytes,
    // so longer sound is refused instead of wrapping round. At 44100 Hz the limit is a little over
    // 3 hours 22 minutes.
    if (frames < 0 || rate <= 0 || data_bytes > (int64_t)UINT32_MAX - (CAPTURE_WAV_HEADER_SIZE - 8)) return false;
    memcpy(header, "RIFF", 4);
    capture_put_le(header + 4, (uint64_t)data_bytes + CAPTURE_WAV_HEADER_SIZE - 8, 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    // Length of the format block's body, bytes 20 to 35; the fields below must fill exactly that.
    capture_put_le(header + 16, 16, 4);
    capture_put_le(header + 20, 3, 2);  // IEEE float samples
    capture_put_le(header + 22, channels, 2);
    capture_put_le(header + 24, (uint64_t)rate, 4);
    capture_put_le(header + 28, (uint64_t)rate * channels * bytes_per_sample, 4);
    capture_put_le(header + 32, channels * bytes_per_sample, 2);
    capture_put_le(header + 34, 8 * bytes_per_sample, 2);
    memcpy(header + 36, "data", 4);
    capture_put_le(header + 40, (uint64_t)data_bytes, 4);
    return true;
}

// Rounds to the nearest second before choosing the form, so 3599.5 gives "1:00:00" and not
// "60:00". 75.4 gives "1:15" and 3725 gives "1:02:05"; zero and negative times give "0:00".
std::string capture_duration_text(double seconds) {
    long total = seconds > 0 ? (long)(seconds + 0.5) : 0;
    char text[32];
    if (total >= 3600)
        snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

// Needs done between 0 and total: beyond that one of the two bar lengths turns negative and
// becomes a huge string size. A total of 0 draws an empty bar instead of dividing by it.
std::string capture_progress_line(int64_t done, int64_t total, double elapsed_seconds, bool finished) {
    int filled = total > 0 ? (int)(done * CAPTURE_PROGRESS_BAR_WIDTH / total) : 0;
    std::string bar = "[" + std::string((size_t)filled, '#') +
                      std::string((size_t)(CAPTURE_PROGRESS_BAR_WIDTH - filled), '-') + "]";
    // The rate is the average since the start, and the time left assumes it holds: 300 of 900
    // frames after 60 seconds is 5.00 fps, so 600 more take 120 seconds, "2:00 left". Before the
    // first frame there is no rate, and dashes stand in for both.
    double fps = elapsed_seconds > 0 ? (double)done / elapsed_seconds : 0.0;
    char rate[32];
    if (done > 0 && elapsed_seconds > 0)
        snprintf(rate, sizeof rate, "%.2f fps", fps);
    else
        snprintf(rate, sizeof rate, "-- fps");
    std::string time;
    if (finished)
        time = capture_duration_text(elapsed_seconds) + " in all";
    else if (done > 0 && fps > 0)
        time = capture_duration_text((double)(total - done) / fps) + " left";
    else
        time = "--:-- left";
    return bar + " " + rate + "  " + time + "  " + std::to_string(done) + "/" + std::to_string(total) + " frames";
}
