// Music layer: libopenmpt decodes the module, SDL2 plays it.
//
// The audio thread renders the module in small chunks and notes, in a timeline,
// the output frame at which each pattern row began. The main thread turns "the
// frame the listener hears now" into an order, a row and the fraction of that
// row, so the position moves smoothly through every row and not in tick steps.
//
// The output runs a buffer or two ahead of the listener. The newest frames
// taken from the module are kept, so that after a pause the music goes on from
// the frame that was heard, not from the last one rendered.
#include "music/music.h"

#include <SDL2/SDL.h>
#include <libopenmpt/libopenmpt.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/paths.h"

enum {
    MUSIC_CHUNK_FRAMES = 256,     // granularity at which row changes are noticed
    MUSIC_DEVICE_FRAMES = 1024,  // frames per device callback
    MUSIC_TIMELINE_SIZE = 1024,  // rows remembered; far more than are ever buffered
    MUSIC_FIRST_HANDLE = 1,
};

// Where one pattern row began in the output stream, and how long it lasts.
// Frames are counted in the music's own stream: silence while paused is not counted.
struct MusicRowMark {
    int64_t frame;
    int32_t order;
    int32_t row;
    double row_frames;
};

static struct {
    bool initialised;
    int rate;
    MusicOutput output;
    bool silent;
    std::mutex lock;  // guards the channel against the audio thread
    struct {
        SDL_AudioDeviceID id;
        int latency_frames;  // frames between a callback and the speaker
    } device;
    struct {
        std::thread thread;
        std::atomic<bool> running;
    } silent_clock;
    struct {
        MusicHandle handle;  // 0 while no module is loaded
        MusicHandle next_handle;
        openmpt_module* module;
        float scaler;
        bool playing;
        bool ended;
        int64_t rendered_frames;  // the stream's frames output so far
        int64_t module_frames;    // the stream's frames taken from the module; ahead of rendered_frames on a replay
        struct {
            std::vector<float> frames;  // interleaved stereo; stream frame f at f % frame_count
            int64_t frame_count;
            int64_t first;  // the oldest stream frame it holds
        } history;
        MusicRowMark timeline[MUSIC_TIMELINE_SIZE];
        int timeline_count;  // marks written in all, the newest at (count - 1) % size
        // The newest mark was made before the module played any of its row, so
        // its length is that of the speed and tempo before the row's own effects.
        bool row_frames_pending;
        struct {
            int64_t frame;  // first frame of the newest callback's buffer
            std::chrono::steady_clock::time_point time;
            bool valid;
        } last_callback;
        int64_t heard_frame;  // the newest audible frame reported; never goes back
        int64_t paused_frame;
    } channel;
} _music;

// Duration of one row at the module's current speed and tempo, in output frames.
static double music_row_frames(openmpt_module* module) {
    int speed = openmpt_module_get_current_speed(module);
    int tempo = openmpt_module_get_current_tempo(module);
    if (speed <= 0) speed = 6;
    if (tempo <= 0) tempo = 125;
    // Classic tracker timing: a tick lasts 2.5 / tempo seconds.
    return speed * 2.5 / tempo * _music.rate;
}

// Appends a timeline mark for the row the module is on now.
static void music_mark_row(int64_t frame) {
    MusicRowMark mark;
    mark.frame = frame;
    mark.order = openmpt_module_get_current_order(_music.channel.module);
    mark.row = openmpt_module_get_current_row(_music.channel.module);
    mark.row_frames = music_row_frames(_music.channel.module);
    _music.channel.timeline[_music.channel.timeline_count % MUSIC_TIMELINE_SIZE] = mark;
    _music.channel.timeline_count++;
}

// The newest timeline mark.
static MusicRowMark& music_newest_mark(void) {
    return _music.channel.timeline[(_music.channel.timeline_count - 1) % MUSIC_TIMELINE_SIZE];
}

// Forgets the timeline and starts it again with a mark at frame for the module's current row.
static void music_restart_timeline(int64_t frame) {
    _music.channel.timeline_count = 0;
    music_mark_row(frame);
    // A row's speed and tempo effects act when the module plays its first tick.
    _music.channel.row_frames_pending = true;
}

// Makes frame the stream frame of the module's next frame; nothing before it can be replayed.
static void music_restart_stream(int64_t frame) {
    _music.channel.rendered_frames = frame;
    _music.channel.module_frames = frame;
    _music.channel.history.first = frame;
}

// Copies frames between the history and a buffer; to_history tells which way.
static void music_copy_history(float* frames, int64_t first, size_t count, bool to_history) {
    float* history = _music.channel.history.frames.data();
    for (size_t i = 0; i < count; i++) {
        size_t at = (size_t)((first + (int64_t)i) % _music.channel.history.frame_count);
        float* from = to_history ? frames + 2 * i : history + 2 * at;
        float* to = to_history ? history + 2 * at : frames + 2 * i;
        to[0] = from[0];
        to[1] = from[1];
    }
}

// Renders frames from the module (or silence) into out; the lock must be held.
static void music_render_locked(float* out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        size_t n = frames - done;
        if (n > MUSIC_CHUNK_FRAMES) n = MUSIC_CHUNK_FRAMES;
        float* dst = out + 2 * done;
        if (!_music.channel.module || !_music.channel.playing || _music.channel.ended) {
            memset(dst, 0, n * 2 * sizeof(float));
            done += n;
            continue;
        }
        int64_t start = _music.channel.rendered_frames;
        int64_t replay = _music.channel.module_frames - start;
        if (replay > 0) {
            // Frames the module gave before a pause that were never heard.
            if ((int64_t)n > replay) n = (size_t)replay;
            music_copy_history(dst, start, n, false);
            _music.channel.rendered_frames += (int64_t)n;
            done += n;
            continue;
        }
        size_t got = openmpt_module_read_interleaved_float_stereo(_music.channel.module, _music.rate, n, dst);
        if (got < n) {
            memset(dst + 2 * got, 0, (n - got) * 2 * sizeof(float));
            if (got == 0) _music.channel.ended = true;
        }
        music_copy_history(dst, start, got, true);
        _music.channel.rendered_frames += (int64_t)got;
        _music.channel.module_frames = _music.channel.rendered_frames;
        MusicRowMark& last = music_newest_mark();
        int32_t order = openmpt_module_get_current_order(_music.channel.module);
        int32_t row = openmpt_module_get_current_row(_music.channel.module);
        if (order != last.order || row != last.row) {
            // The row turned somewhere inside this chunk; its middle is the best guess.
            music_mark_row(start + (int64_t)got / 2);
        } else if (_music.channel.row_frames_pending && got > 0) {
            // The module has begun the row: its speed and tempo are the row's own now.
            last.row_frames = music_row_frames(_music.channel.module);
        }
        if (got > 0) _music.channel.row_frames_pending = false;
        done += n;
    }
}

// SDL's audio callback: fills the device buffer and notes when it did so.
static void music_device_callback(void*, Uint8* stream, int length) {
    size_t frames = (size_t)length / (2 * sizeof(float));
    std::lock_guard<std::mutex> guard(_music.lock);
    _music.channel.last_callback.frame = _music.channel.rendered_frames;
    _music.channel.last_callback.time = std::chrono::steady_clock::now();
    _music.channel.last_callback.valid = _music.channel.playing;
    music_render_locked((float*)stream, frames);
}

// Stands in for the audio device when there is none: renders in real time, unheard.
static void music_silent_clock_main(void) {
    std::vector<float> buffer(2 * MUSIC_DEVICE_FRAMES);
    auto period = std::chrono::duration<double>((double)MUSIC_DEVICE_FRAMES / _music.rate);
    auto next = std::chrono::steady_clock::now();
    while (_music.silent_clock.running.load()) {
        music_device_callback(nullptr, (Uint8*)buffer.data(), (int)(buffer.size() * sizeof(float)));
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
}

// Runs fn with standard error sent to /dev/null: the sound back ends write
// pages of their own diagnostics while probing for a device that is not there.
template <typename Fn>
static auto music_without_stderr(Fn fn) {
    fflush(stderr);
    int saved = dup(2);
    int null_fd = open(NULL_DEVICE, O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    auto result = fn();
    if (saved >= 0) dup2(saved, 2);
    if (saved >= 0) close(saved);
    if (null_fd >= 0) close(null_fd);
    return result;
}

// Opens the system's audio device; false when there is none.
static bool music_open_device(void) {
    if (music_without_stderr([] { return SDL_InitSubSystem(SDL_INIT_AUDIO); }) != 0) return false;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = _music.rate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = MUSIC_DEVICE_FRAMES;
    want.callback = music_device_callback;
    _music.device.id = music_without_stderr([&] { return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); });
    if (_music.device.id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    _music.device.latency_frames = have.samples;
    return true;
}

bool music_init(int frequency, MusicOutput output) {
    if (_music.initialised || frequency <= 0) return false;
    _music.rate = frequency;
    _music.output = output;
    _music.silent = false;
    _music.device.id = 0;
    _music.device.latency_frames = 0;
    if (_music.channel.next_handle == 0) _music.channel.next_handle = MUSIC_FIRST_HANDLE;
    if (output == MUSIC_OUTPUT_DEVICE && !music_open_device()) {
        fprintf(stderr, "No audio device (%s): the music plays silently.\n", SDL_GetError());
        fflush(stderr);
        _music.silent = true;
    }
    // Enough to replay everything rendered but not yet heard: the frames on
    // their way to the speaker and one more device buffer.
    _music.channel.history.frame_count = 2 * (MUSIC_DEVICE_FRAMES + (int64_t)_music.device.latency_frames);
    _music.channel.history.frames.assign(2 * (size_t)_music.channel.history.frame_count, 0.0f);
    _music.initialised = true;
    // A fatal error anywhere ends the process through exit(); the audio thread
    // must be stopped before the runtime tears down the objects it uses.
    static bool exit_handler_registered = false;
    if (!exit_handler_registered) exit_handler_registered = atexit(music_shutdown) == 0;
    return true;
}

// Writes libopenmpt's load errors nowhere: the layer reports failures itself.
static void music_quiet_log(const char*, void*) {}

MusicHandle music_load(const char* path, uint32_t flags) {
    if (!_music.initialised) return 0;
    std::string bytes;
    if (!read_whole_file(path, &bytes)) {
        fprintf(stderr, "Cannot open the music module %s: the demo runs without music.\n", path);
        fflush(stderr);
        return 0;
    }
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), music_quiet_log, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!module) {
        fprintf(stderr, "Cannot read the music module %s: the demo runs without music.\n", path);
        fflush(stderr);
        return 0;
    }
    openmpt_module_set_repeat_count(module, (flags & MUSIC_LOAD_LOOP) ? -1 : 0);
    if (flags & MUSIC_LOAD_PRESCAN) openmpt_module_get_duration_seconds(module);

    std::lock_guard<std::mutex> guard(_music.lock);
    if (_music.channel.module) openmpt_module_destroy(_music.channel.module);
    _music.channel.module = module;
    _music.channel.handle = _music.channel.next_handle++;
    _music.channel.scaler = 1.0f;
    _music.channel.playing = false;
    _music.channel.ended = false;
    _music.channel.heard_frame = 0;
    _music.channel.paused_frame = 0;
    _music.channel.last_callback.valid = false;
    music_restart_stream(0);
    music_restart_timeline(0);
    return _music.channel.handle;
}

// True when the handle names the loaded module.
static bool music_is_loaded(MusicHandle handle) {
    return handle != 0 && handle == _music.channel.handle && _music.channel.module;
}

bool music_set_position_scaler(MusicHandle handle, float scaler) {
    std::lock_guard<std::mutex> guard(_music.lock);
    if (!music_is_loaded(handle) || !(scaler >= 1.0f && scaler <= 256.0f)) return false;
    _music.channel.scaler = scaler;
    return true;
}

bool music_start(void) {
    if (!_music.initialised) return false;
    if (_music.output == MUSIC_OUTPUT_MANUAL) return true;
    if (_music.silent) {
        if (!_music.silent_clock.running.load()) {
            _music.silent_clock.running = true;
            _music.silent_clock.thread = std::thread(music_silent_clock_main);
        }
    } else {
        SDL_PauseAudioDevice(_music.device.id, 0);
    }
    return true;
}

// The output frame the listener hears now; the lock must be held.
static int64_t music_heard_frame_locked(void) {
    if (!_music.channel.playing) return _music.channel.paused_frame;
    int64_t frame = _music.channel.rendered_frames;
    if (_music.output == MUSIC_OUTPUT_DEVICE && _music.channel.last_callback.valid) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                       _music.channel.last_callback.time).count();
        int64_t start = _music.channel.last_callback.frame - _music.device.latency_frames;
        int64_t end = _music.channel.rendered_frames - _music.device.latency_frames;
        frame = start + (int64_t)(elapsed * _music.rate);
        if (frame > end) frame = end;
    } else if (_music.output == MUSIC_OUTPUT_DEVICE) {
        frame = _music.channel.heard_frame;
    }
    if (frame < _music.channel.heard_frame) frame = _music.channel.heard_frame;
    _music.channel.heard_frame = frame;
    return frame;
}

bool music_play(MusicHandle handle, bool restart) {
    std::lock_guard<std::mutex> guard(_music.lock);
    if (!music_is_loaded(handle)) return false;
    if (restart) {
        openmpt_module_set_position_seconds(_music.channel.module, 0.0);
        _music.channel.ended = false;
        _music.channel.heard_frame = _music.channel.rendered_frames;
        music_restart_stream(_music.channel.rendered_frames);
        music_restart_timeline(_music.channel.rendered_frames);
    }
    if (!_music.channel.playing) {
        // Resume from the frame that was heard when the music stopped: the
        // frames rendered after it are played again from the history.
        int64_t from = _music.channel.paused_frame;
        int64_t oldest = _music.channel.module_frames - _music.channel.history.frame_count;
        if (from < _music.channel.history.first) from = _music.channel.history.first;
        if (from < oldest) from = oldest;
        if (from < _music.channel.rendered_frames) _music.channel.rendered_frames = from;
        _music.channel.heard_frame = _music.channel.paused_frame;
        _music.channel.last_callback.valid = false;
    }
    _music.channel.playing = true;
    return true;
}

bool music_pause(MusicHandle handle) {
    std::lock_guard<std::mutex> guard(_music.lock);
    if (!music_is_loaded(handle)) return false;
    if (_music.channel.playing) _music.channel.paused_frame = music_heard_frame_locked();
    _music.channel.playing = false;
    return true;
}

int music_is_active(MusicHandle handle) {
    std::lock_guard<std::mutex> guard(_music.lock);
    if (!music_is_loaded(handle) || _music.channel.ended) return MUSIC_ACTIVE_STOPPED;
    return _music.channel.playing ? MUSIC_ACTIVE_PLAYING : MUSIC_ACTIVE_PAUSED;
}

uint64_t music_get_position(MusicHandle handle, int mode) {
    std::lock_guard<std::mutex> guard(_music.lock);
    if (!music_is_loaded(handle) || mode != MUSIC_POS_ORDER) return 0;
    int64_t frame = music_heard_frame_locked();
    // The newest mark at or before the heard frame; the oldest one if all are later.
    int newest = _music.channel.timeline_count - 1;
    int oldest = newest - MUSIC_TIMELINE_SIZE + 1;
    if (oldest < 0) oldest = 0;
    int i = newest;
    while (i > oldest && _music.channel.timeline[i % MUSIC_TIMELINE_SIZE].frame > frame) i--;
    const MusicRowMark& mark = _music.channel.timeline[i % MUSIC_TIMELINE_SIZE];
    double fraction = mark.row_frames > 0 ? (double)(frame - mark.frame) / mark.row_frames : 0.0;
    if (fraction < 0.0) fraction = 0.0;
    uint32_t scaled = (uint32_t)floor(((double)mark.row + fraction) * _music.channel.scaler);
    // The fraction never reaches the next row: that row has its own mark.
    uint32_t row_limit = (uint32_t)floor(((double)mark.row + 1.0) * _music.channel.scaler) - 1;
    if (scaled > row_limit) scaled = row_limit;
    return (uint64_t)(((scaled & 0xFFFFu) << 16) | ((uint32_t)mark.order & 0xFFFFu));
}

bool music_set_position(MusicHandle handle, uint64_t position, int mode) {
    std::lock_guard<std::mutex> guard(_music.lock);
    if (!music_is_loaded(handle) || mode != MUSIC_POS_ORDER) return false;
    int32_t order = (int32_t)(position & 0xFFFF);
    int32_t row = (int32_t)(((position >> 16) & 0xFFFF) / (uint32_t)_music.channel.scaler);
    if (order >= openmpt_module_get_num_orders(_music.channel.module)) return false;
    int32_t pattern = openmpt_module_get_order_pattern(_music.channel.module, order);
    if (row >= openmpt_module_get_pattern_num_rows(_music.channel.module, pattern)) return false;
    openmpt_module_set_position_order_row(_music.channel.module, order, row);
    _music.channel.ended = false;
    // The listener hears the new place at once; audio already queued for the
    // device still plays out, but the reported position does not wait for it.
    int64_t frame = music_heard_frame_locked();
    _music.channel.heard_frame = frame;
    _music.channel.paused_frame = frame;
    _music.channel.last_callback.valid = false;
    music_restart_stream(frame + (_music.output == MUSIC_OUTPUT_DEVICE ? _music.device.latency_frames : 0));
    music_restart_timeline(frame);
    return true;
}

bool music_free_channel(MusicHandle handle) {
    std::lock_guard<std::mutex> guard(_music.lock);
    if (!music_is_loaded(handle)) return false;
    openmpt_module_destroy(_music.channel.module);
    _music.channel.module = nullptr;
    _music.channel.handle = 0;
    _music.channel.playing = false;
    return true;
}

void music_shutdown(void) {
    if (!_music.initialised) return;
    if (_music.silent_clock.running.exchange(false)) _music.silent_clock.thread.join();
    if (_music.device.id) {
        SDL_CloseAudioDevice(_music.device.id);
        _music.device.id = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard<std::mutex> guard(_music.lock);
    if (_music.channel.module) openmpt_module_destroy(_music.channel.module);
    _music.channel.module = nullptr;
    _music.channel.handle = 0;
    _music.initialised = false;
}

size_t music_render(float* interleaved_stereo, size_t frames) {
    if (!_music.initialised || _music.output != MUSIC_OUTPUT_MANUAL) return 0;
    std::lock_guard<std::mutex> guard(_music.lock);
    music_render_locked(interleaved_stereo, frames);
    return frames;
}

int music_sample_rate(void) { return _music.initialised ? _music.rate : 0; }

bool music_output_is_silent(void) { return _music.silent; }
