// The real demo executable under the tests' X display: a working directory
// laid out like build/run, the demo started there with the frame probe
// preloaded, synctool serve as its editor, and screenshots of the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"

#define E2E_SCREEN_WIDTH 1920
#define E2E_SCREEN_HEIGHT 1080
// The demo's own fraction of a held row (see demo_probe.c).
#define E2E_HELD_ROW_FRACTION (255.0 / 512.0)

// The thirteen tracks in the order the demo first asks for them.
extern const char* const E2E_TRACK_NAMES[13];

// A fresh working directory like build/run: the data linked in, no track files.
std::string e2e_run_dir(const std::string& name);

// The whole screen, top row first, 8-bit RGB; empty when it could not be taken.
struct Screen {
    std::vector<unsigned char> rgb;
    // Equal pictures; a screenshot that failed equals nothing.
    bool operator==(const Screen& o) const { return !rgb.empty() && rgb == o.rgb; }
};

// Takes a screenshot of the root window; empty on failure.
Screen e2e_screenshot(void);
// Saves a screenshot as a PPM beside the test's output, for a person to look at.
void e2e_save_screen(const Screen& screen, const std::string& path);

// Mean colour of a box of the screen (x0..x1, y0..y1 from the top), 0..255.
struct MeanColour {
    double r, g, b;
};
MeanColour e2e_mean(const Screen& screen, int x0, int y0, int x1, int y1);
// The blobs scene's dark red-brown: red well above green and blue.
bool e2e_is_red_brown(const MeanColour& c);
// The trithing scene's violet: blue above red, red well above green.
bool e2e_is_violet(const MeanColour& c);

// What the probe reports after each frame.
struct ProbeStatus {
    long frames = -1;         // frames presented
    long settled_row = -1;    // the held row the music has settled on, or -1
    long settled_frame = -1;  // frames presented when it settled
};

// The demo running in a working directory, output into files there.
class DemoRun {
  public:
    DemoRun() = default;
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;
    // Kills the demo if a failed test left it running.
    ~DemoRun();
    // Starts the demo in dir with the probe preloaded (and any other library
    // in preload) and the given command line arguments; control holds the
    // probe's first words (for example "hold 0").
    bool start(const std::string& dir, const std::string& control = "", const std::vector<std::string>& env = {},
               const std::string& preload = "", const std::vector<std::string>& args = {});
    // Replaces the probe's control words.
    void control(const std::string& words);
    ProbeStatus status(void) const;
    // Waits until at least count frames were presented; false on time-out or end.
    bool wait_frames(long count, double timeout);
    // Waits until the music settled on row and two more frames were presented,
    // so the newest frame was drawn wholly at the settled row.
    bool wait_settled(long row, double timeout);
    // Lets the demo draw until frame number frame is presented, and stops it there.
    bool stop_at(long frame, const std::string& hold_words, double timeout);
    // Stops the demo after its next frame (keeping hold_words in the control).
    bool stop_after_next_frame(const std::string& hold_words, double timeout);
    bool stopped(void) const;
    void resume(void);
    bool running(void) const { return started_ && program_running(program_); }
    int pid(void) const { return program_.pid; }
    // Waits for the end (killing it after the time-out); the status and the output files.
    ProcessResult finish(double timeout);
    // Presses Escape for the demo's window.
    void press_escape(void);
    std::string dir;

  private:
    RunningProgram program_{};
    bool started_ = false;
    long stopped_at_ = -1;
};

// synctool serve, fed commands on its input, its event lines read as they come.
class SyncServe {
  public:
    SyncServe() = default;
    SyncServe(const SyncServe&) = delete;
    SyncServe& operator=(const SyncServe&) = delete;
    // Kills serve if a failed test left it running.
    ~SyncServe();
    // Writes the tracks text to dir/name and starts serve on it; true once it listens.
    bool start(const std::string& dir, const std::string& tracks_text, const std::string& name = "tracks.txt");
    void command(const std::string& line);
    // Sends a command and waits until serve has handled it (an echo comes back).
    bool command_done(const std::string& line, double timeout);
    // Waits for the next event line (after those already taken) that starts with
    // prefix; the line, or empty on time-out. Earlier lines are passed over.
    std::string next_event(const std::string& prefix, double timeout);
    // Every event line so far, in order.
    const std::vector<std::string>& events(void);
    // Stops serve (closing its input) and returns its output.
    ProcessResult finish(double timeout);
    // Kills serve at once, as an editor that dies.
    void kill_now(void);
    bool running(void) const { return started_ && program_running(program_); }

  private:
    void pump(double timeout);
    RunningProgram program_{};
    bool started_ = false;
    std::string pending_;
    std::vector<std::string> events_;
    size_t taken_ = 0;
    int echo_count_ = 0;
};

// The bytes of a track file for keys given as (row, value, type).
struct FileKey {
    int32_t row;
    float value;
    int type;
};
std::string e2e_track_file(const std::vector<FileKey>& keys);
// The file name of a track in the working directory.
std::string e2e_track_file_name(const std::string& track);
// Waits until path holds exactly bytes.
bool e2e_wait_file(const std::string& path, const std::string& bytes, double timeout);
