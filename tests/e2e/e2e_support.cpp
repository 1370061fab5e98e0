/*
 * Starts the demo and synctool serve as child processes and drives them from the tests. The demo
 * is steered through files in its working directory: control words go into one that the preloaded
 * probe reads, and frame counts come back in another that is polled until a deadline. Serve is
 * steered through pipes: commands go to its input, and its output is cut into event lines that are
 * consumed in order. Each start must succeed before the waits mean anything, and a finished or
 * killed process is marked as not started so that the destructor leaves its pid alone. The rest
 * takes and judges screenshots and builds the expected bytes of track files.
 */
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sync/device.h"

// The position is also the track number in serve's request events and in raw key messages, so
// global:switch has to stay at index 7.
const char* const E2E_TRACK_NAMES[13] = {
    "blobs:rot.x",          "blobs:rot.y",   "blobs:rot.z",          "blobs:blob1.t",           "blobs:blob2.t",
    "blobs:blob3.t",        "blobs:radius",  "global:switch",        "trithing:scale.outer",    "trithing:displace.inner",
    "trithing:scale.middle", "trithing:scale.inner", "trithing:lightUp"};

// What the working directory needs of build/run (not its track files).

static const char* const E2E_RUN_DATA[] = {"shaders", "models", "texture", "quarnel.it"};

// Seconds on a monotonic clock.
static double e2e_now(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sleeps for a fraction of a second or more.
static void e2e_sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Returns an empty string as soon as one link cannot be made, which callers must check before
// using the directory.
std::string e2e_run_dir(const std::string& name) {
    std::string dir = make_temp_dir("e2e-" + name);
    for (const char* entry : E2E_RUN_DATA) {
        std::string target = std::string(DEMO_RUN_DIR) + "/" + entry;
        if (symlink(target.c_str(), (dir + "/" + entry).c_str()) != 0) return "";
    }
    return dir;
}

Screen e2e_screenshot(void) {
    Screen s;
    std::string bytes = shell_output("import -silent -window root -depth 8 rgb:- 2>/dev/null");
    // Only output of exactly 1920 * 1080 * 3 = 6220800 bytes is accepted, so a failed or
    // differently sized capture leaves the picture empty.
    if (bytes.size() == (size_t)E2E_SCREEN_WIDTH * E2E_SCREEN_HEIGHT * 3) s.rgb.assign(bytes.begin(), bytes.end());
    return s;
}

void e2e_save_screen(const Screen& screen, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fprintf(f, "P6\n%d %d\n255\n", E2E_SCREEN_WIDTH, E2E_SCREEN_HEIGHT);
    fwrite(screen.rgb.data(), 1, screen.rgb.size(), f);
    fclose(f);
}

// The box is not clamped: it must lie within the screen, and the screenshot must not be empty. A
// box without pixels gives black.
MeanColour e2e_mean(const Screen& screen, int x0, int y0, int x1, int y1) {
    double r = 0, g = 0, b = 0;
    long n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const unsigned char* p = &screen.rgb[((size_t)y * E2E_SCREEN_WIDTH + x) * 3];
            r += p[0];
            g += p[1];
            b += p[2];
            n++;
        }
    if (n == 0) return {0, 0, 0};
    return {(double)r / (double)n, (double)g / (double)n, (double)b / (double)n};
}

// For example, (40, 15, 12) passes, as 40 exceeds both 27 and 21.6; a grey of any brightness fails
// the ratios.
bool e2e_is_red_brown(const MeanColour& c) {
    return c.r > 12 && c.r < 110 && c.r > 1.8 * c.g && c.r > 1.8 * c.b;
}

// For example, (40, 20, 60) passes: 60 > 44, 40 > 30 and 60 > 25. The last bound keeps out nearly
// black boxes, whose ratios mean little.
bool e2e_is_violet(const MeanColour& c) {
    return c.b > 1.1 * c.r && c.r > 1.5 * c.g && c.b > 25;
}

bool DemoRun::start(const std::string& run_dir, const std::string& first_control,
                    const std::vector<std::string>& extra_env, const std::string& preload,
                    const std::vector<std::string>& args) {
    dir = run_dir;
    // Written before the launch, so that the probe's very first read already finds the words.
    control(first_control);
    std::vector<std::string> env = extra_env;
    env.push_back("LD_PRELOAD=" E2E_PROBE_LIBRARY + (preload.empty() ? "" : ":" + preload));
    env.push_back("E2E_PROBE_CONTROL=" + dir + "/probe-control");
    env.push_back("E2E_PROBE_STATUS=" + dir + "/probe-status");
    // A sanitized build wants its runtime first; the probe does not mind.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    // The demo's output goes to files, so that no pipe fills while nobody reads it.
    // The arguments reach the demo as the shell's own ("$@").
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec '" DEMO_RUN_DIR "/demo' \"$@\" >demo-out.txt 2>demo-err.txt",
                                     "demo"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The exec makes the demo take over the shell's pid, which the signals, the /proc lookup and
    // the window search all rely on.
    program_ = start_program(argv, env, dir);
    started_ = program_.pid > 0;
    return started_;
}

DemoRun::~DemoRun() {
    if (!started_) return;
    kill(program_.pid, SIGKILL);
    kill(program_.pid, SIGCONT);
    finish_program(program_, 5);
}

void DemoRun::control(const std::string& words) {
    write_file(dir + "/probe-control.tmp", words + "\n");
    // The rename swaps the file in one step, because the probe may open it at any audio read or
    // frame and must not see half the words.
    rename((dir + "/probe-control.tmp").c_str(), (dir + "/probe-control").c_str());
}

ProbeStatus DemoRun::status(void) const {
    ProbeStatus s;
    std::string text = read_file(dir + "/probe-status");
    // Fields that cannot be parsed keep their default of -1, so before the first report no wait
    // for a frame count is met.
    sscanf(text.c_str(), "frames %ld settled %ld %ld", &s.frames, &s.settled_row, &s.settled_frame);
    return s;
}

bool DemoRun::wait_frames(long count, double timeout) {
    double deadline = e2e_now() + timeout;
    while (e2e_now() < deadline) {
        if (status().frames >= count) return true;
        if (!running()) return false;
        e2e_sleep(0.05);
    }
    return false;
}

bool DemoRun::wait_settled(long row, double timeout) {
    double deadline = e2e_now() + timeout;
    while (e2e_now() < deadline) {
        ProbeStatus s = status();
        // If the row settled at frame 100, frame 101 may have been begun earlier, so this waits
        // for 102.
        if (s.settled_row == row && s.frames >= s.settled_frame + 2) return true;
        if (!running()) return false;
        e2e_sleep(0.05);
    }
    return false;
}

bool DemoRun::stopped(void) const {
    std::string stat = read_file("/proc/" + std::to_string(program_.pid) + "/stat");
    // The state letter follows the program name in parentheses. The name may itself contain a
    // parenthesis, hence the search from the end.
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && (stat[paren + 2] == 'T' || stat[paren + 2] == 't');
}

bool DemoRun::stop_at(long frame, const std::string& hold_words, double timeout) {
    // The words must be in place before the demo goes on: the probe stops only when its count
    // equals the number, so a frame already passed would never match.
    control(hold_words + " stop " + std::to_string(frame));
    if (stopped()) resume();
    double deadline = e2e_now() + timeout;
    while (e2e_now() < deadline) {
        // The probe writes its status before it stops itself, so the count tells this stop from an
        // earlier one that SIGCONT has not ended yet.
        if (stopped() && status().frames == frame) {
            stopped_at_ = frame;
            return true;
        }
        if (!running()) return false;
        e2e_sleep(0.02);
    }
    return false;
}

bool DemoRun::stop_after_next_frame(const std::string& hold_words, double timeout) {
    return stop_at(status().frames + 1, hold_words, timeout);
}

void DemoRun::resume(void) {
    kill(program_.pid, SIGCONT);
}

ProcessResult DemoRun::finish(double timeout) {
    if (stopped()) {
        // Clearing the words also releases any hold, so the music can move on once the demo runs
        // again.
        control("");
        resume();
    }
    ProcessResult r = finish_program(program_, timeout);
    started_ = false;
    r.out += read_file(dir + "/demo-out.txt");
    r.err += read_file(dir + "/demo-err.txt");
    return r;
}

void DemoRun::press_escape(void) {
    if (stopped()) {
        control("");
        resume();
    }
    std::string id = shell_output("xdotool search --pid " + std::to_string(program_.pid) + " 2>/dev/null | head -n1");
    if (!id.empty()) id = id.substr(0, id.find('\n'));
    // Without a window found for the pid, the key goes to whichever window has the focus.
    shell_output((id.empty() ? "xdotool key Escape" : "xdotool key --window " + id + " Escape") + " 2>/dev/null");
}

bool SyncServe::start(const std::string& dir, const std::string& tracks_text, const std::string& name) {
    if (!write_file(dir + "/" + name, tracks_text)) return false;
    program_ = start_program({SYNCTOOL_PATH, "serve", "--timeout", "300", name}, {}, dir);
    started_ = program_.pid > 0;
    return started_ && !next_event("listening", 10).empty();
}

SyncServe::~SyncServe() {
    if (started_) kill_now();
}

void SyncServe::command(const std::string& line) {
    std::string text = line + "\n";
    ssize_t ignored = write(program_.in_fd, text.data(), text.size());
    (void)ignored;
}

bool SyncServe::command_done(const std::string& line, double timeout) {
    command(line);
    // The rising number keeps an older echo from answering for this command. Events that arrive
    // ahead of the echo are taken on the way, so a later next_event does not return them, though
    // events() still lists them.
    std::string marker = "echo done-" + std::to_string(++echo_count_);
    command(marker);
    return !next_event(marker, timeout).empty();
}

void SyncServe::pump(double timeout) {
    struct pollfd p = {program_.out_fd, POLLIN, 0};
    if (poll(&p, 1, (int)(timeout * 1000)) <= 0) return;
    char buffer[4096];
    ssize_t n = read(program_.out_fd, buffer, sizeof buffer);
    if (n <= 0) {
        // At the end of the output poll returns at once, so this pause keeps next_event from
        // spinning until its deadline.
        e2e_sleep(timeout);
        return;
    }
    pending_.append(buffer, (size_t)n);
    size_t end;
    // An unfinished line stays in pending_ for the next read: "row 1\nro" yields the event "row 1"
    // and keeps "ro".
    while ((end = pending_.find('\n')) != std::string::npos) {
        events_.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
}

std::string SyncServe::next_event(const std::string& prefix, double timeout) {
    double deadline = e2e_now() + timeout;
    for (;;) {
        // Lines already queued are looked at before the deadline, so even a time-out of 0 finds
        // them.
        while (taken_ < events_.size()) {
            const std::string& e = events_[taken_++];
            if (e.compare(0, prefix.size(), prefix) == 0) return e;
        }
        double left = deadline - e2e_now();
        if (left <= 0) return "";
        pump(left < 0.1 ? left : 0.1);
    }
}

const std::vector<std::string>& SyncServe::events(void) {
    pump(0);
    return events_;
}

ProcessResult SyncServe::finish(double timeout) {
    command("quit");
    close(program_.in_fd);
    // Gives in_fd a valid descriptor again, so that finish_program does not act on a number that
    // is already closed.
    program_.in_fd = open("/dev/null", 0);
    ProcessResult r = finish_program(program_, timeout);
    started_ = false;
    // Lines not read yet were collected by finish_program.
    std::string all;
    for (const std::string& e : events_) all += e + "\n";
    // The order matters: a line cut between pending_ and the remaining output is joined up again
    // here.
    r.out = all + pending_ + r.out;
    return r;
}

void SyncServe::kill_now(void) {
    kill(program_.pid, SIGKILL);
    finish_program(program_, 5);
    started_ = false;
}

// The layout is a 32-bit key count, then 9 bytes a key: row, value bits and type. Three keys make
// 4 + 27 = 31 bytes, and no keys make four zero bytes.
std::string e2e_track_file(const std::vector<FileKey>& keys) {
    std::string bytes;
    auto put32 = [&](uint32_t v) {
        // Lowest byte first: 258 becomes 02 01 00 00.
        for (int i = 0; i < 4; i++) bytes += (char)(v >> (8 * i));
    };
    put32((uint32_t)keys.size());
    for (const FileKey& k : keys) {
        uint32_t bits;
        memcpy(&bits, &k.value, 4);
        put32((uint32_t)k.row);
        put32(bits);
        bytes += (char)k.type;
    }
    return bytes;
}

std::string e2e_track_file_name(const std::string& track) {
    return track_file_path("sync", track.c_str());
}

bool e2e_wait_file(const std::string& path, const std::string& bytes, double timeout) {
    double deadline = e2e_now() + timeout;
    while (e2e_now() < deadline) {
        // The existence check keeps a missing file from passing as an empty one when bytes is
        // empty.
        if (access(path.c_str(), F_OK) == 0 && read_file(path) == bytes) return true;
        e2e_sleep(0.05);
    }
    return false;
}
