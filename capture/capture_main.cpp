// demo-capture: renders the show offline, every frame at its exact time, into a
// video (or PNG frames, or one still picture) through ffmpeg.
//
// Time comes from the module rendered here, never from a clock: before frame n
// is drawn the music has been rendered up to sample floor(n * rate / fps), so
// the frame shows the row the music has at n / fps seconds; frame n's own audio
// is rendered after it is drawn. The run has two passes over the same music.
// The first renders only the audio: it finds every frame's row, where the
// stretch starts and ends, and writes the stretch's audio to a WAV file. The
// second renders the music again in the same steps, so the rows come out the
// same, and draws the frames.
#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/status.h"
#include "capture/capture.h"
#include "capture/capture_output.h"
#include "main/director.h"
#include "main/shell.h"
#include "main/sync_step.h"
#include "music/row_clock.h"

// Every frame's row and switch value from frame 0, and the stretch within them.
struct CapturePlan {
    std::vector<float> rows;
    std::vector<int32_t> switch_values;
    int64_t first;  // the first captured frame (for a still: the frame the seek replaces)
    int64_t count;  // captured frames
};

typedef std::chrono::steady_clock CaptureClock;

static struct {
    CaptureOptions options;
    // Files and directories that exist only until the output is complete.
    struct {
        std::string output;  // the video or still under its temporary name, or the frames' directory
        std::string wav;
        std::string lossless;  // the compo video's frames, read by both of its passes
        std::string passlog;   // the prefix of the first pass's statistics files
    } partial;
    CaptureEncoder encoder;
    const char* phase;   // what the run was doing, for a fatal exit from inside the show's code
    bool reported;       // a failure has been explained already
    bool done;           // the output has its final name
    volatile sig_atomic_t interrupted;
    std::vector<float> audio;    // one frame's samples
    std::vector<uint8_t> pixels; // one frame's picture
    struct {
        double scene, read_back, encoding;  // seconds spent in each stage
        CaptureClock::time_point start;
        double last_print;
        bool terminal;
        bool line_open;  // a progress line on the terminal waits for its end
    } timing;
} _capture;

// Removes a directory of partial PNG frames and everything in it.
static void capture_remove_directory(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((path + "/" + name).c_str());
    }
    closedir(dir);
    rmdir(path.c_str());
}

// Removes the compo video's lossless frames and its first pass's statistics.
static void capture_remove_compo_files(void) {
    if (!_capture.partial.lossless.empty()) unlink(_capture.partial.lossless.c_str());
    if (_capture.partial.passlog.empty()) return;
    // x264's statistics go to PREFIX-0.log and PREFIX-0.log.mbtree.
    for (const char* suffix : {"-0.log", "-0.log.mbtree", "-0.log.temp", "-0.log.mbtree.temp"})
        unlink((_capture.partial.passlog + suffix).c_str());
}

// Runs at every exit: an unfinished capture leaves nothing behind, not even
// under its temporary names, whether it failed here or in the show's own code.
static void capture_cleanup(void) {
    if (_capture.done) return;
    capture_encoder_abort(&_capture.encoder);
    if (!_capture.partial.wav.empty()) unlink(_capture.partial.wav.c_str());
    capture_remove_compo_files();
    if (!_capture.partial.output.empty()) {
        if (_capture.options.mode == CAPTURE_MODE_PNG)
            capture_remove_directory(_capture.partial.output);
        else
            unlink(_capture.partial.output.c_str());
    }
    if (_capture.phase && !_capture.reported) {
        fprintf(stderr, "%s: stopped while %s; %s was not written\n", CAPTURE_PROGRAM, _capture.phase,
                _capture.options.out.c_str());
        fflush(stderr);
    }
}

// Reports a failure in one line and ends the run; the exit handler cleans up.
[[noreturn]] static void capture_fail(const char* format, ...) {
    if (_capture.timing.line_open) fputc('\n', stderr);
    fprintf(stderr, "%s: ", CAPTURE_PROGRAM);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    fflush(stderr);
    _capture.reported = true;
    exit(STATUS_FAILED);
}

// Signal handler: asks the frame loop to stop after the frame it is on.
static void capture_on_signal(int) { _capture.interrupted = 1; }

// Seconds since a point in time.
static double capture_seconds_since(CaptureClock::time_point start) {
    return std::chrono::duration<double>(CaptureClock::now() - start).count();
}

// Checks what can be checked before any window opens, and claims the output's
// temporary names so that a place that cannot be written is known at once.
static void capture_prepare_output(void) {
    const CaptureOptions& o = _capture.options;
    if (!capture_find_program("ffmpeg"))
        capture_fail("ffmpeg is not on PATH; install Debian's ffmpeg (apt-get install ffmpeg)");
    FILE* module = fopen(SHELL_MUSIC_FILE, "rb");
    if (!module)
        capture_fail("cannot open the music module %s: %s (run %s in the demo's working directory)", SHELL_MUSIC_FILE,
                     strerror(errno), CAPTURE_PROGRAM);
    fclose(module);

    int pid = (int)getpid();
    if (o.mode == CAPTURE_MODE_PNG) {
        std::string partial = capture_partial_path(o.out, pid, "");
        if (mkdir(partial.c_str(), 0777) != 0) capture_fail("cannot make %s: %s", partial.c_str(), strerror(errno));
        _capture.partial.output = partial;
        return;
    }
    std::string partial = capture_partial_path(o.out, pid, capture_extension(o.out));
    int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) capture_fail("cannot write %s: %s", partial.c_str(), strerror(errno));
    close(fd);
    _capture.partial.output = partial;
    if (o.mode == CAPTURE_MODE_VIDEO) _capture.partial.wav = capture_partial_path(o.out, pid, ".wav");
    if (o.compo) {
        _capture.partial.lossless = capture_partial_path(o.out, pid, ".lossless.mkv");
        _capture.partial.passlog = capture_partial_path(o.out, pid, ".passlog");
    }
}

// Loads the module from its start, not looping: the capture ends with the music.
static void capture_load_music(void) {
    if (music_channel) music_free_channel(music_channel);
    music_channel = shell_play_music(MUSIC_LOAD_PRESCAN);
    if (!music_channel) capture_fail("cannot play the music module %s", SHELL_MUSIC_FILE);
}

// Renders frame n's samples of music, after which the music stands at frame n + 1's time.
static size_t capture_render_audio(int64_t frame) {
    size_t samples = (size_t)capture_frame_samples(frame, SHELL_AUDIO_FREQUENCY, _capture.options.fps);
    music_render(_capture.audio.data(), samples);
    return samples;
}

// The first pass: every frame's row up to the end of the stretch, the stretch's
// bounds and, for a video, the stretch's audio in the WAV file.
static CapturePlan capture_plan(void) {
    const CaptureOptions& o = _capture.options;
    CapturePlan plan = {{}, {}, 0, 0};
    CaptureWav wav = {nullptr, 0, SHELL_AUDIO_FREQUENCY};
    if (o.mode == CAPTURE_MODE_VIDEO && !capture_wav_open(_capture.partial.wav, SHELL_AUDIO_FREQUENCY, &wav))
        capture_fail("cannot write %s: %s", _capture.partial.wav.c_str(), strerror(errno));
    CaptureWhen from = o.mode == CAPTURE_MODE_STILL ? CaptureWhen{CAPTURE_WHEN_ROW, (double)o.still_row} : o.from;
    bool started = from.kind == CAPTURE_WHEN_NONE;
    float row = 0.0f;
    capture_load_music();
    for (int64_t n = 0; music_is_active(music_channel) != MUSIC_ACTIVE_STOPPED; n++) {
        row = music_current_row();
        if (!started && capture_reached(from, n, o.fps, row)) {
            started = true;
            plan.first = n;
        }
        if (started && (o.mode == CAPTURE_MODE_STILL || capture_reached(o.to, n, o.fps, row))) break;
        plan.rows.push_back(row);
        plan.switch_values.push_back(director_switch_at(row));
        size_t samples = capture_render_audio(n);
        if (started && wav.file && !capture_wav_write(&wav, _capture.audio.data(), samples))
            capture_fail("cannot write %s: %s", _capture.partial.wav.c_str(), strerror(errno));
    }
    if (wav.file && !capture_wav_close(&wav))
        capture_fail("cannot write %s: %s", _capture.partial.wav.c_str(), strerror(errno));
    if (!started)
        capture_fail("the music ends at row %.2f (%.2f s), before %s", row,
                     (double)plan.rows.size() / o.fps, capture_when_text(from).c_str());
    plan.count = (int64_t)plan.rows.size() - plan.first;
    if (o.mode != CAPTURE_MODE_STILL && plan.count == 0)
        capture_fail("no frame lies between %s and %s", capture_when_text(o.from).c_str(),
                     capture_when_text(o.to).c_str());
    return plan;
}

// Prints the progress line: in place on a terminal, else now and then.
static void capture_print_progress(int64_t done, int64_t total, bool finished) {
    double elapsed = capture_seconds_since(_capture.timing.start);
    double interval = _capture.timing.terminal ? 0.25 : 5.0;
    if (!finished && done > 1 && elapsed - _capture.timing.last_print < interval) return;
    _capture.timing.last_print = elapsed;
    std::string line = capture_progress_line(done, total, elapsed, finished);
    if (_capture.timing.terminal) {
        fprintf(stderr, "\r%s\033[K%s", line.c_str(), finished ? "\n" : "");
        _capture.timing.line_open = !finished;
    } else
        fprintf(stderr, "%s\n", line.c_str());
    fflush(stderr);
}

// Draws one frame of the show and reads it back; returns the row it was drawn at.
static float capture_draw_and_read(void) {
    CaptureClock::time_point t0 = CaptureClock::now();
    float row = director_draw_frame();
    // Finished here, so that the read-back's time is its own and not the scene's.
    glFinish();
    CaptureClock::time_point t1 = CaptureClock::now();
    capture_read_frame(_capture.pixels.data(), SCREEN_WIDTH, SCREEN_HEIGHT);
    _capture.timing.scene += std::chrono::duration<double>(t1 - t0).count();
    _capture.timing.read_back += capture_seconds_since(t1);
    glfwPollEvents();
    return row;
}

// Hands the frame just read to ffmpeg.
static void capture_encode_frame(void) {
    CaptureClock::time_point t0 = CaptureClock::now();
    if (!capture_encoder_write(&_capture.encoder, _capture.pixels.data(), _capture.pixels.size())) {
        // Ctrl-C reaches ffmpeg too, which then stops reading.
        if (_capture.interrupted) capture_fail("interrupted");
        capture_fail("ffmpeg stopped taking frames (see its message above)");
    }
    _capture.timing.encoding += capture_seconds_since(t0);
}

// The second pass: the lead-in frames the scenes' history needs, then the
// stretch (or the still), each frame drawn, read back and encoded.
static void capture_render(const CapturePlan& plan) {
    const CaptureOptions& o = _capture.options;
    int32_t first_value = o.mode == CAPTURE_MODE_STILL ? director_switch_at((float)o.still_row)
                                                       : plan.switch_values[(size_t)plan.first];
    std::vector<int32_t> lead_in(plan.switch_values.begin(), plan.switch_values.begin() + plan.first);
    std::vector<bool> draws = capture_lead_in_draws(lead_in, first_value);

    capture_load_music();
    _capture.phase = "drawing the frames before the stretch";
    for (int64_t n = 0; n < plan.first; n++) {
        if (draws[(size_t)n]) director_draw_frame();
        capture_render_audio(n);
        if (_capture.interrupted) capture_fail("interrupted");
    }

    std::string error;
    std::vector<std::string> args =
        o.compo ? capture_compo_lossless_args(o.fps, SCREEN_WIDTH, SCREEN_HEIGHT, _capture.partial.lossless)
                : capture_ffmpeg_args(o.mode, o.fps, SCREEN_WIDTH, SCREEN_HEIGHT, plan.first, _capture.partial.wav,
                                      _capture.partial.output);
    if (!capture_encoder_start(args, &_capture.encoder, &error)) capture_fail("%s", error.c_str());

    if (o.mode == CAPTURE_MODE_STILL) {
        _capture.phase = "drawing the still";
        // The editor's seek: the music stands exactly at the row's start.
        if (!music_set_position(music_channel, position_from_row(o.still_row), MUSIC_POS_ORDER))
            capture_fail("row %d is not a place in the music", (int)o.still_row);
        capture_draw_and_read();
        capture_encode_frame();
        return;
    }

    _capture.phase = "drawing the stretch";
    _capture.timing.start = CaptureClock::now();
    _capture.timing.last_print = 0.0;
    capture_print_progress(0, plan.count, false);
    for (int64_t i = 0; i < plan.count; i++) {
        int64_t n = plan.first + i;
        float row = capture_draw_and_read();
        // Both passes rendered the music in the same steps, so they agree exactly.
        if (row != plan.rows[(size_t)n])
            capture_fail("frame %lld drew row %.4f where the first pass found %.4f", (long long)n, row,
                         plan.rows[(size_t)n]);
        capture_encode_frame();
        capture_render_audio(n);
        capture_print_progress(i + 1, plan.count, false);
        if (_capture.interrupted) capture_fail("interrupted");
    }
}

// Encodes the compo video from its lossless frames in two passes, the second
// into the output's temporary name; then the lossless frames go.
static void capture_compo_passes(void) {
    const CaptureOptions& o = _capture.options;
    for (int pass = 1; pass <= 2; pass++) {
        _capture.phase = pass == 1 ? "encoding the compo video's first pass" : "encoding the compo video's second pass";
        fprintf(stderr, "%s...\n", _capture.phase);
        fflush(stderr);
        std::string error;
        std::vector<std::string> args = capture_compo_pass_args(pass, o.fps, _capture.partial.lossless,
                                                                _capture.partial.wav, _capture.partial.passlog,
                                                                _capture.partial.output);
        if (!capture_encoder_start(args, &_capture.encoder, &error) ||
            !capture_encoder_finish(&_capture.encoder, &error))
            capture_fail("%s", error.c_str());
    }
    capture_remove_compo_files();
}

// Closes ffmpeg and gives the output its final name(s).
static void capture_finish(const CapturePlan& plan) {
    const CaptureOptions& o = _capture.options;
    std::string error;
    _capture.phase = "finishing the output";
    CaptureClock::time_point t0 = CaptureClock::now();
    if (!capture_encoder_finish(&_capture.encoder, &error)) capture_fail("%s", error.c_str());
    if (o.compo) capture_compo_passes();
    _capture.timing.encoding += capture_seconds_since(t0);
    if (o.mode == CAPTURE_MODE_PNG) {
        if (mkdir(o.out.c_str(), 0777) != 0 && errno != EEXIST)
            capture_fail("cannot make %s: %s", o.out.c_str(), strerror(errno));
        for (int64_t n = plan.first; n < plan.first + plan.count; n++) {
            std::string name = capture_frame_name(n);
            std::string from = _capture.partial.output + "/" + name, to = o.out + "/" + name;
            if (rename(from.c_str(), to.c_str()) != 0)
                capture_fail("cannot move %s to %s: %s", from.c_str(), to.c_str(), strerror(errno));
        }
        capture_remove_directory(_capture.partial.output);
    } else if (rename(_capture.partial.output.c_str(), o.out.c_str()) != 0) {
        capture_fail("cannot rename %s to %s: %s", _capture.partial.output.c_str(), o.out.c_str(), strerror(errno));
    }
    if (!_capture.partial.wav.empty()) unlink(_capture.partial.wav.c_str());
    _capture.done = true;
}

// Where the frame time went, on standard error.
static void capture_print_summary(const CapturePlan& plan) {
    const CaptureOptions& o = _capture.options;
    if (o.mode == CAPTURE_MODE_STILL) {
        fprintf(stderr, "wrote %s: row %d\n", o.out.c_str(), (int)o.still_row);
        return;
    }
    double total = _capture.timing.scene + _capture.timing.read_back + _capture.timing.encoding;
    if (total > 0)
        fprintf(stderr, "frame time: scene %.1f%%, read-back %.1f%%, encoding %.1f%%; ffmpeg used %.1f s of CPU\n",
                100.0 * _capture.timing.scene / total, 100.0 * _capture.timing.read_back / total,
                100.0 * _capture.timing.encoding / total, _capture.encoder.cpu_seconds);
    fprintf(stderr, "wrote %s: %lld frames\n", o.out.c_str(), (long long)plan.count);
}

// Reads the options, plans the stretch, renders it and writes the output.
int main(int argc, char** argv) {
    std::string error;
    if (!capture_parse_options(argc, argv, &_capture.options, &error)) {
        fprintf(stderr, "%s: %s (see --help)\n", CAPTURE_PROGRAM, error.c_str());
        return STATUS_USAGE;
    }
    if (_capture.options.help) {
        fputs(capture_usage(), stdout);
        return 0;
    }
    // Nothing here reads input; a loader that waits for a key before ending
    // the process on bad data must not hang a capture.
    if (!freopen("/dev/null", "r", stdin)) capture_fail("cannot open /dev/null");
    _capture.timing.terminal = isatty(STDERR_FILENO);
    _capture.encoder = CaptureEncoder{0, -1, 0.0};
    atexit(capture_cleanup);
    signal(SIGINT, capture_on_signal);
    signal(SIGTERM, capture_on_signal);
    // A gone encoder shows as a failed write, not as a silent death.
    signal(SIGPIPE, SIG_IGN);
    capture_prepare_output();

    _capture.phase = "opening the window";
    shell_open_window(true);
    if (framebuffer_width != SCREEN_WIDTH || framebuffer_height != SCREEN_HEIGHT)
        capture_fail("the window's framebuffer is %dx%d, not %dx%d", framebuffer_width, framebuffer_height,
                     SCREEN_WIDTH, SCREEN_HEIGHT);
    music_init(SHELL_AUDIO_FREQUENCY, MUSIC_OUTPUT_MANUAL);
    // File mode from the start: a capture never looks for the editor.
    client_mode = false;
    sync_device = start_sync();
    _capture.phase = "loading the show's data (shaders, models, textures)";
    director_start();
    _capture.audio.resize(2 * (size_t)(SHELL_AUDIO_FREQUENCY / _capture.options.fps + 1));
    _capture.pixels.resize((size_t)SCREEN_WIDTH * SCREEN_HEIGHT * 3);

    CapturePlan plan = capture_plan();
    capture_render(plan);
    capture_finish(plan);
    if (_capture.options.mode != CAPTURE_MODE_STILL) capture_print_progress(plan.count, plan.count, true);
    capture_print_summary(plan);

    director_stop();
    device_destroy(sync_device);
    shutdown_platform();
    return 0;
}
