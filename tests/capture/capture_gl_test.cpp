// demo-capture end to end on the X display: PNG frames, videos, stills and
// failures, at 4 frames a second to keep the software renderer's work small.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "capture/capture.h"
#include "tests/capture/capture_support.h"

// Trithing from row 2: at 4 fps frame n is at row n x 1.04, so frames 0 and 1
// show blobs and frames 2 on trithing, whose particle cloud is drawn from where
// the last blobs frame left the random generator.
static const char* const TRACKS =
    "track global:switch\n0 0 step\n2 1 step\n"
    "track blobs:rot.y\n0 0 linear\n40 3 linear\n"
    "track trithing:scale.outer\n0 0 linear\n8 1 linear\n";

// Frame n of a PNG capture.
static TestPicture frame(const std::string& dir, int n) { return read_png(dir + "/" + capture_frame_name(n)); }

TEST(CaptureGl, AStretchFromTheMiddleEqualsTheSameFramesOfAFullRun) {
    std::string dir = make_capture_run_dir("capture-gl-frames", TRACKS);
    ASSERT_FALSE(dir.empty());
    ProcessResult full = run_capture(dir, {"--png", "--fps", "4", "--to", "1.5", "--out", "full"});
    ASSERT_EQ(full.status, 0) << full.err;
    std::vector<std::string> names;
    for (int n = 0; n < 6; n++) names.push_back(capture_frame_name(n));
    EXPECT_EQ(list_dir(dir + "/full"), names);
    std::vector<std::string> err = text_lines(full.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err.back(), "wrote full: 6 frames");
    // The progress bar's last state: the whole count done.
    const std::string done = "  6/6 frames";
    const std::string& bar = err[err.size() - 3];
    EXPECT_EQ(bar.find("[####################] "), 0u) << full.err;
    EXPECT_EQ(bar.compare(bar.size() - done.size(), done.size(), done), 0) << full.err;

    // Twice the last two frames alone: the scenes' history before them (blobs
    // frames, then the switch that builds trithing) is replayed, so they match.
    for (const char* out : {"middle1", "middle2"}) {
        ProcessResult middle = run_capture(dir, {"--png", "--fps", "4", "--from", "1", "--to", "1.5", "--out", out});
        ASSERT_EQ(middle.status, 0) << middle.err;
        EXPECT_EQ(list_dir(dir + "/" + out), (std::vector<std::string>{names[4], names[5]}));
        EXPECT_EQ(text_lines(middle.err).back(), std::string("wrote ") + out + ": 2 frames");
    }
    for (int n : {4, 5}) {
        TestPicture a = frame(dir + "/full", n), b = frame(dir + "/middle1", n), c = frame(dir + "/middle2", n);
        ASSERT_EQ(a.width, 1920);
        ASSERT_EQ(a.height, 1080);
        EXPECT_EQ(differing_pixels(b, c), 0) << "frame " << n << " differs between two equal captures";
        EXPECT_EQ(differing_pixels(a, b), 0) << "frame " << n << " differs from the full capture's";
    }
    // The frames do move, and the switch shows.
    EXPECT_GT(differing_pixels(frame(dir + "/full", 4), frame(dir + "/full", 5)), 1000);
    EXPECT_GT(differing_pixels(frame(dir + "/full", 1), frame(dir + "/full", 2)), 100000);

    // Frame 0 is drawn at row 0 exactly, which is where a still of row 0 stands.
    ProcessResult still = run_capture(dir, {"--still", "r0", "--out", "still0.png"});
    ASSERT_EQ(still.status, 0) << still.err;
    EXPECT_EQ(text_lines(still.err).back(), "wrote still0.png: row 0");
    EXPECT_EQ(differing_pixels(read_png(dir + "/still0.png"), frame(dir + "/full", 0)), 0);
}

// ffprobe's value of one entry of one stream of a file.
static std::string probe(const std::string& path, const std::string& stream, const std::string& entry) {
    std::string out = shell_output("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                                   " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
    return out.substr(0, out.find('\n'));
}

// True when no name in the directory is a capture's temporary one.
static bool no_partial_files(const std::string& dir) {
    for (const std::string& name : list_dir(dir))
        if (name.find(".partial-") != std::string::npos) return false;
    return true;
}

TEST(CaptureGl, AVideoHoldsTheFramesAndTheStretchsMusic) {
    std::string dir = make_capture_run_dir("capture-gl-video", TRACKS);
    ASSERT_FALSE(dir.empty());
    // From frame 2 (0.5 s) to before the first frame at row 5 or later: frame 5
    // (row 5.2), so frames 2, 3 and 4, and the music from sample 22050 to 55125.
    ProcessResult r = run_capture(dir, {"--fps", "4", "--from", "0.5", "--to", "r5", "--out", "show.mp4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text_lines(r.err).back(), "wrote show.mp4: 3 frames");
    EXPECT_TRUE(no_partial_files(dir));
    std::string video = dir + "/show.mp4";
    EXPECT_EQ(probe(video, "v", "codec_name"), "h264");
    EXPECT_EQ(probe(video, "v", "width") + "x" + probe(video, "v", "height"), "1920x1080");
    EXPECT_EQ(probe(video, "v", "pix_fmt"), "yuv420p");
    EXPECT_EQ(probe(video, "v", "nb_frames"), "3");
    EXPECT_EQ(probe(video, "v", "avg_frame_rate"), "4/1");
    EXPECT_EQ(probe(video, "a", "codec_name"), "aac");
    EXPECT_EQ(probe(video, "a", "sample_rate"), "44100");
    EXPECT_EQ(probe(video, "a", "channels"), "2");
    // The audio track lasts exactly the stretch: 55125 - 22050 samples.
    EXPECT_EQ(probe(video, "a", "duration_ts"), "33075");
}

TEST(CaptureGl, FailuresLeaveTheFinalNameAlone) {
    std::string dir = make_capture_run_dir("capture-gl-fail", TRACKS, false);
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(write_file(dir + "/show.mp4", "an older capture"));

    // A shader missing: the scene's loader ends the process, the capture says
    // what it was doing and removes its temporary files.
    ProcessResult r = run_capture(dir, {"--fps", "4", "--to", "1", "--out", "show.mp4"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(text_lines(r.err),
              std::vector<std::string>{"demo-capture: stopped while loading the show's data (shaders, models, "
                                       "textures); show.mp4 was not written"})
        << r.err;
    EXPECT_EQ(read_file(dir + "/show.mp4"), "an older capture");
    EXPECT_TRUE(no_partial_files(dir));

    // An ffmpeg that takes the frames and then fails.
    std::string shaders = std::string(DEMO_RUN_DIR) + "/shaders";
    ASSERT_EQ(symlink(shaders.c_str(), (dir + "/shaders").c_str()), 0);
    std::string bin = dir + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0777), 0);
    ASSERT_TRUE(write_file(bin + "/ffmpeg", "#!/bin/sh\ncat >/dev/null\necho 'ffmpeg: no space left' >&2\nexit 1\n"));
    ASSERT_EQ(chmod((bin + "/ffmpeg").c_str(), 0755), 0);
    for (std::vector<std::string> args : {std::vector<std::string>{"--fps", "4", "--to", "0.5", "--out", "show.mp4"},
                                          std::vector<std::string>{"--still", "r0", "--out", "show.png"}}) {
        r = run_capture(dir, args, {"PATH=" + bin + ":/usr/bin:/bin"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(text_lines(r.err).back(), "demo-capture: ffmpeg failed with exit status 1") << r.err;
        EXPECT_NE(r.err.find("ffmpeg: no space left"), std::string::npos);
    }
    EXPECT_EQ(read_file(dir + "/show.mp4"), "an older capture");
    EXPECT_EQ(access((dir + "/show.png").c_str(), F_OK), -1);
    EXPECT_TRUE(no_partial_files(dir));
}

TEST(CaptureGl, AnInterruptedCaptureLeavesNothing) {
    std::string dir = make_capture_run_dir("capture-gl-interrupt", TRACKS);
    ASSERT_FALSE(dir.empty());
    RunningProgram capture = start_program({CAPTURE_EXE, "--fps", "4", "--to", "10", "--out", "show.mp4"}, {}, dir);
    // The temporary file is claimed once the signal handlers are in place.
    bool claimed = false;
    for (int i = 0; i < 200 && !claimed; i++, usleep(50000)) claimed = !no_partial_files(dir);
    ASSERT_TRUE(claimed);
    sleep(3);
    kill(capture.pid, SIGINT);
    ProcessResult r = finish_program(capture, 60);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(text_lines(r.err).back(), "demo-capture: interrupted") << r.err;
    EXPECT_TRUE(no_partial_files(dir));
    EXPECT_EQ(access((dir + "/show.mp4").c_str(), F_OK), -1);
}
