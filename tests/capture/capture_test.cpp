// The capture's pure parts: options, frame timing, the lead-in plan, names,
// the ffmpeg command, the WAV header and the progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "main/director.h"
#include "music/music.h"
#include "music/row_clock.h"

// Parses a command line given as words after the program name.
static bool parse(std::vector<std::string> words, CaptureOptions* o, std::string* error) {
    // The pointers lead into words, which is this function's own copy and outlives the call below.
    std::vector<const char*> argv = {"demo-capture"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    return capture_parse_options((int)argv.size(), argv.data(), o, error);
}

TEST(CaptureOptions, DefaultsAreAThirtyFrameVideoOfTheWholeShow) {
    CaptureOptions o;
    std::string error;
    ASSERT_TRUE(parse({}, &o, &error)) << error;
    EXPECT_EQ(o.mode, CAPTURE_MODE_VIDEO);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.from.kind, CAPTURE_WHEN_NONE);
    EXPECT_EQ(o.to.kind, CAPTURE_WHEN_NONE);
    EXPECT_EQ(o.out, "capture.mp4");
    EXPECT_FALSE(o.help);
}

TEST(CaptureOptions, ReadsEveryOptionInBothSpellings) {
    CaptureOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--fps", "60", "--from=12.5s", "--to", "r96", "--out=show.MKV"}, &o, &error)) << error;
    EXPECT_EQ(o.fps, 60);
    EXPECT_EQ(o.from.kind, CAPTURE_WHEN_SECONDS);
    EXPECT_EQ(o.from.value, 12.5);
    EXPECT_EQ(o.to.kind, CAPTURE_WHEN_ROW);
    EXPECT_EQ(o.to.value, 96.0);
    // The extension is accepted in capitals and the path keeps its spelling.
    EXPECT_EQ(o.out, "show.MKV");

    // The same options object is parsed into again, so each parse has to start from the defaults:
    // a mode or path left over from the line before would fail the checks below.
    ASSERT_TRUE(parse({"--png", "--out", "frames/", "--from", "3"}, &o, &error)) << error;
    EXPECT_EQ(o.mode, CAPTURE_MODE_PNG);
    EXPECT_EQ(o.out, "frames");  // the directory's own name, for its partial sibling
    EXPECT_EQ(o.from.value, 3.0);

    ASSERT_TRUE(parse({"--still", "r104"}, &o, &error)) << error;
    EXPECT_EQ(o.mode, CAPTURE_MODE_STILL);
    EXPECT_EQ(o.still_row, 104);
    EXPECT_EQ(o.out, "still.png");

    ASSERT_TRUE(parse({"--png"}, &o, &error)) << error;
    EXPECT_EQ(o.out, "capture-frames");
    ASSERT_TRUE(parse({"-h"}, &o, &error));
    EXPECT_TRUE(o.help);
}

TEST(CaptureOptions, RefusesBadCommandLinesWithAReason) {
    struct Case {
        std::vector<std::string> words;
        const char* reason;
    };
    // Each reason is only a part of the message, long enough to tell which check refused the line.
    // The numbers include forms a general parser such as strtod would take (1e3, inf, -1) and a
    // row, 9999999999, that does not fit in 32 bits.
    const Case cases[] = {
        {{"--fps", "0"}, "--fps wants a whole number from 1 to 240"},
        {{"--fps", "241"}, "--fps wants"},
        {{"--fps", "29.97"}, "--fps wants"},
        {{"--fps", "-5"}, "--fps wants"},
        {{"--fps"}, "--fps needs a value"},
        {{"--from", "-1"}, "--from wants seconds (12.5 or 12.5s) or a sync row (r96), not '-1'"},
        {{"--from", "1e3"}, "--from wants"},
        {{"--from", "inf"}, "--from wants"},
        {{"--to", "r"}, "--to wants"},
        {{"--to", "96r"}, "--to wants"},
        {{"--to", "s"}, "--to wants"},
        {{"--to", ""}, "--to wants"},
        {{"--from", "10", "--to", "10"}, "--to (10 s) must come after --from (10 s)"},
        {{"--from", "r20", "--to", "r5"}, "must come after"},
        {{"--still", "12"}, "--still wants a whole sync row (r96)"},
        {{"--still", "r1.5"}, "--still wants"},
        {{"--still", "r9999999999"}, "--still wants"},
        {{"--still", "r5", "--from", "1"}, "--still takes no --from or --to"},
        {{"--still", "r5", "--png"}, "--png and --still do not go together"},
        {{"--still", "r5", "--out", "a.jpg"}, "must end in .png"},
        {{"--out", "show.avi"}, "--out 'show.avi' must end in .mp4, .mkv or .mov"},
        {{"--out", "show"}, "must end in .mp4"},
        {{"--out", ""}, "--out wants a path"},
        {{"--png=yes"}, "--png takes no value"},
        {{"--frames", "3"}, "unknown option '--frames'"},
        {{"--compo", "--png"}, "--compo and --png do not go together"},
        {{"--compo", "--still", "r5"}, "--compo and --still do not go together"},
        {{"--compo", "--fps", "24"}, "--compo wants --fps 30 or 60, not 24"},
        {{"--compo", "--out", "show.mkv"}, "--out 'show.mkv' must end in .mp4 for --compo"},
        {{"--compo=yes"}, "--compo takes no value"},
        {{"show.mp4"}, "unexpected argument 'show.mp4'"},
    };
    for (const Case& c : cases) {
        CaptureOptions o;
        std::string error;
        std::string line;
        // The brackets keep an empty word, as in --to "", visible in a failure's output.
        for (const std::string& w : c.words) line += "[" + w + "] ";
        EXPECT_FALSE(parse(c.words, &o, &error)) << line;
        EXPECT_NE(error.find(c.reason), std::string::npos) << line << " gave: " << error;
        // demo-capture's refusals are one line on standard error, so a reason may not hold a line
        // break.
        EXPECT_EQ(error.find('\n'), std::string::npos) << line;
    }
}

TEST(CaptureOptions, CompoIsAThirtyFrameMp4UnlessSixtyIsAsked) {
    CaptureOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--compo"}, &o, &error)) << error;
    EXPECT_TRUE(o.compo);
    EXPECT_EQ(o.mode, CAPTURE_MODE_VIDEO);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.out, "compo.mp4");
    ASSERT_TRUE(parse({"--compo", "--fps", "60", "--out", "show.MP4"}, &o, &error)) << error;
    EXPECT_EQ(o.fps, 60);
    // 1080p at 60 fps is more macroblocks a second than level 4.1 allows.
    EXPECT_STREQ(capture_compo_level(30), "4.1");
    // A 1080p frame is 120 x 68 = 8160 macroblocks: 30 fps makes 244800 a second, within level
    // 4.1's 245760, while 60 fps makes 489600 and needs level 4.2's 522240.
    EXPECT_STREQ(capture_compo_level(60), "4.2");
}

TEST(CaptureOptions, MixedBoundsAreLeftToTheRun) {
    // Seconds against rows can only be ordered once the music is known.
    CaptureOptions o;
    std::string error;
    // Two bounds of the same kind are compared while parsing, which is why r20 to r5 is refused
    // above and this pair is not.
    EXPECT_TRUE(parse({"--from", "r100", "--to", "5"}, &o, &error)) << error;
}

// capture_frame_sample gives the sample at which a frame starts, n * rate / fps rounded down, and
// capture_frame_samples the length of one frame. Lengths have to be differences of rounded starts:
// rounding each length by itself would lose a fraction per frame and let the sound drift from the
// picture.
TEST(CaptureTiming, FrameSamplesAddUpWithoutDrift) {
    for (int fps : {1, 7, 24, 25, 30, 60, 144, 240}) {
        int64_t total = 0;
        for (int64_t n = 0; n < 10000; n++) {
            int64_t samples = capture_frame_samples(n, 44100, fps);
            // At 144 fps a frame is 306.25 samples, so three frames get 306 and the fourth 307.
            EXPECT_GE(samples, 44100 / fps);
            EXPECT_LE(samples, 44100 / fps + 1);
            total += samples;
        }
        EXPECT_EQ(total, 10000LL * 44100 / fps) << fps << " fps";
        // The lengths of frames 0 to 9999 add up to the start of frame 10000.
        EXPECT_EQ(capture_frame_sample(10000, 44100, fps), total);
    }
    EXPECT_EQ(capture_frame_sample(1, 44100, 7), 6300);
    EXPECT_EQ(capture_frame_sample(3, 44100, 144), 918);  // 918.75 rounded down
    // Ten hours at 240 fps stays exact.
    EXPECT_EQ(capture_frame_sample(8640000, 44100, 240), 1587600000LL);
}

TEST(CaptureTiming, PointsInSecondsAndRows) {
    CaptureWhen seconds = {CAPTURE_WHEN_SECONDS, 0.1};
    EXPECT_FALSE(capture_reached(seconds, 2, 30, 0.0f));
    EXPECT_TRUE(capture_reached(seconds, 3, 30, 0.0f));  // 0.1 * 30 is a hair over 3 in binary
    CaptureWhen half = {CAPTURE_WHEN_SECONDS, 12.5};
    EXPECT_FALSE(capture_reached(half, 374, 30, 0.0f));
    EXPECT_TRUE(capture_reached(half, 375, 30, 0.0f));
    // A row point goes by the row alone and a seconds point by the frame number and rate alone:
    // frame 999 has not reached row 96 while the music is at 95.99, and frame 0 has when it is at
    // 96.
    CaptureWhen row = {CAPTURE_WHEN_ROW, 96.0};
    EXPECT_FALSE(capture_reached(row, 999, 30, 95.99f));
    EXPECT_TRUE(capture_reached(row, 0, 30, 96.0f));
    CaptureWhen none = {CAPTURE_WHEN_NONE, 0.0};
    EXPECT_FALSE(capture_reached(none, 1000000, 30, 1e6f));
    EXPECT_EQ(capture_when_text(half), "12.5 s");
    EXPECT_EQ(capture_when_text(row), "row 96");
}

// Frame n sees the row the music has at n / fps: checked against the test
// module, whose rows last 0.12 s, over half a minute of 25 fps frames.
TEST(CaptureTiming, FramesSeeTheMusicsRowAtTheirTime) {
    // The loop below renders the audio itself, so the position moves by exactly the samples asked
    // for and the test does not depend on real time.
    ASSERT_TRUE(music_init(44100, MUSIC_OUTPUT_MANUAL));
    MusicHandle handle = music_load(DEMO_BINARY_DIR "/fixtures/clock.it", MUSIC_LOAD_PRESCAN);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(music_set_position_scaler(handle, ROW_CLOCK_POSITION_SCALER));
    ASSERT_TRUE(music_start());
    ASSERT_TRUE(music_play(handle, false));
    // Room for one second of stereo, far more than the 1764 samples per channel of a 25 fps frame.
    std::vector<float> audio(2 * 44100);
    const int fps = 25;
    double worst = 0.0;
    for (int64_t n = 0; n < 750; n++) {
        // The position is read before the frame's own audio is rendered, so frame n sees the music
        // after n whole frames. row_from_position counts one row for every two tracker rows, hence
        // the factor.
        double tracker_rows = row_from_position(music_get_position(handle, MUSIC_POS_ORDER)) * 2.0;
        double expected = (double)n / fps / 0.12;
        // Frame 3 is at 0.12 s and should see tracker row 1. The largest miss is kept and checked
        // once after the loop, where the limit comes to about 0.048 tracker rows.
        worst = std::max(worst, std::fabs(tracker_rows - expected));
        music_render(audio.data(), (size_t)capture_frame_samples(n, 44100, fps));
    }
    // The music places a row's start within one 256-sample render chunk.
    EXPECT_LT(worst, 256.0 / 44100 / 0.12) << "worst difference " << worst << " tracker rows";
    music_shutdown();
}

// The lead-in is the stretch before the first captured frame. The cases follow one rule: the show
// starts in scene 0, a frame whose value differs from the current scene flips it between 0 and 1,
// and a lead-in frame is drawn when it flips the scene or the next frame does. With 0, 2, 2, 0 the
// scene goes to 1 at frame 1 and back to 0 at frame 2, and frame 3 then agrees with it, so frames
// 0 to 2 are drawn.
TEST(CaptureLeadIn, DrawsEachSwitchAndTheFrameBeforeIt) {
    struct Case {
        std::vector<int32_t> values;
        // The value at the first captured frame, which is not in values but decides whether the
        // last lead-in frame comes just before a switch.
        int32_t first_value;
        std::vector<bool> draws;
    };
    const Case cases[] = {
        {{}, 0, {}},
        {{0, 0, 0}, 0, {false, false, false}},
        // To trithing at frame 2, back at frame 4.
        {{0, 0, 1, 1, 0, 0, 0}, 0, {false, true, true, true, true, false, false}},
        // The first captured frame switches: the last lead-in frame is drawn.
        {{0, 0, 0}, 1, {false, false, true}},
        // A switch on the very first frame has no frame before it.
        {{1, 1, 1}, 1, {true, false, false}},
        // Values other than 0 and 1 toggle the scene on every frame.
        {{0, 2, 2, 0}, 0, {true, true, true, false}},
        // So does -1.
        {{0, -1, 0, 0}, 0, {true, true, true, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(capture_lead_in_draws(c.values, c.first_value), c.draws);
}

// The number goes in front of the extension, and the extension passed in replaces the output's
// own, so the video and its WAV get sibling names.
TEST(CaptureNames, PartialNamesSitBesideTheOutput) {
    EXPECT_EQ(capture_partial_path("show.mp4", 42, ".mp4"), "show.partial-42.mp4");
    EXPECT_EQ(capture_partial_path("out/show.mp4", 42, ".wav"), "out/show.partial-42.wav");
    EXPECT_EQ(capture_partial_path("frames", 7, ""), "frames.partial-7");
    // The dot in a.b belongs to the directory; cutting at the last dot of the whole path would
    // split the name there.
    EXPECT_EQ(capture_partial_path("a.b/frames", 7, ""), "a.b/frames.partial-7");
    EXPECT_EQ(capture_extension("dir/Show.MP4"), ".mp4");
    EXPECT_EQ(capture_extension("dir.x/show"), "");
    // A leading dot marks a hidden file, not an extension.
    EXPECT_EQ(capture_extension(".hidden"), "");
    // Six padded digits keep the names in frame order when sorted, and match the frame_%06d.png
    // pattern given to ffmpeg.
    EXPECT_EQ(capture_frame_name(0), "frame_000000.png");
    EXPECT_EQ(capture_frame_name(1234), "frame_001234.png");
}

// The value that follows an argument, or "" when there is none.
static std::string after(const std::vector<std::string>& args, const std::string& name) {
    // Finds the first occurrence only. ffmpeg's input options stand before its output options, so
    // for a name used on both sides this is the input's value.
    auto it = std::find(args.begin(), args.end(), name);
    return it == args.end() || it + 1 == args.end() ? "" : *(it + 1);
}

TEST(CaptureFfmpeg, VideoTakesRawFramesAndTheWavAndWritesH264WithAac) {
    std::vector<std::string> a = capture_ffmpeg_args(CAPTURE_MODE_VIDEO, 30, 1920, 1080, 5, "m.wav", "v.partial-1.mp4");
    EXPECT_EQ(a.front(), "ffmpeg");
    EXPECT_EQ(a.back(), "v.partial-1.mp4");
    EXPECT_EQ(after(a, "-f"), "rawvideo");
    // This is the format of the frames going in; the encoded yuv420p is searched for by itself
    // below.
    EXPECT_EQ(after(a, "-pix_fmt"), "rgb24");
    EXPECT_EQ(after(a, "-video_size"), "1920x1080");
    EXPECT_EQ(after(a, "-framerate"), "30");
    // The raw frames come bottom row first, as OpenGL reads them back, and are turned over here.
    EXPECT_EQ(after(a, "-vf"), "vflip");
    EXPECT_EQ(after(a, "-c:v"), "libx264");
    EXPECT_EQ(after(a, "-c:a"), "aac");
    EXPECT_EQ(after(a, "-movflags"), "+faststart");
    EXPECT_NE(std::find(a.begin(), a.end(), "m.wav"), a.end());
    EXPECT_NE(std::find(a.begin(), a.end(), "yuv420p"), a.end());
    // The frames come first: "-i pipe:0" before the WAV.
    EXPECT_LT(std::find(a.begin(), a.end(), "pipe:0"), std::find(a.begin(), a.end(), "m.wav"));

    std::vector<std::string> mkv = capture_ffmpeg_args(CAPTURE_MODE_VIDEO, 30, 1920, 1080, 0, "m.wav", "v.mkv");
    // The faststart flag moves the index of an MP4 or MOV file to its front; Matroska has no such
    // flag.
    EXPECT_EQ(std::find(mkv.begin(), mkv.end(), "-movflags"), mkv.end());
}

TEST(CaptureFfmpeg, FramesAreNumberedByTheirPlaceInTheShow) {
    std::vector<std::string> a = capture_ffmpeg_args(CAPTURE_MODE_PNG, 4, 1920, 1080, 17, "", "dir.partial-3");
    // Without a start number ffmpeg would count image files from 1. With 17 the first file is
    // frame_000017.png, the name capture_frame_name gives that frame.
    EXPECT_EQ(after(a, "-start_number"), "17");
    EXPECT_EQ(a.back(), "dir.partial-3/frame_%06d.png");
    EXPECT_EQ(after(a, "-vf"), "vflip");
    // PNG frames and stills carry no sound, so the WAV path is empty and no audio codec is named.
    EXPECT_EQ(std::find(a.begin(), a.end(), "-c:a"), a.end());
    std::vector<std::string> still = capture_ffmpeg_args(CAPTURE_MODE_STILL, 30, 1920, 1080, 0, "", "s.png");
    EXPECT_EQ(after(still, "-frames:v"), "1");
    EXPECT_EQ(still.back(), "s.png");
}

TEST(CaptureWav, HeaderDescribesFloatStereo) {
    uint8_t h[CAPTURE_WAV_HEADER_SIZE];
    // The first argument counts samples per channel; each takes 8 bytes, two channels of 4-byte
    // floats.
    ASSERT_TRUE(capture_wav_header(44100, 44100, h));
    // WAV numbers are little-endian, so they are put together byte by byte whatever the host's
    // order. The top byte is cast before its shift because a value of 128 or more would overflow
    // an int.
    auto u32 = [&](int at) { return (uint32_t)h[at] | h[at + 1] << 8 | h[at + 2] << 16 | (uint32_t)h[at + 3] << 24; };
    auto u16 = [&](int at) { return (unsigned)(h[at] | h[at + 1] << 8); };
    EXPECT_EQ(memcmp(h, "RIFF", 4), 0);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 of header plus 352800 of data.
    EXPECT_EQ(u32(4), 36u + 44100u * 8u);
    EXPECT_EQ(memcmp(h + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 3u);  // float
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 44100u * 8u);
    EXPECT_EQ(u16(32), 8u);
    EXPECT_EQ(u16(34), 32u);
    EXPECT_EQ(memcmp(h + 36, "data", 4), 0);
    EXPECT_EQ(u32(40), 44100u * 8u);
    // Past 4 GiB the sizes no longer fit.
    EXPECT_TRUE(capture_wav_header(536870000, 44100, h));
    // 536870912 samples make 4294967296 bytes, one more than a 32-bit size can hold, while the
    // count above makes 4294960000 and fits even with the 36 header bytes added.
    EXPECT_FALSE(capture_wav_header(536870912, 44100, h));
    EXPECT_FALSE(capture_wav_header(-1, 44100, h));
}

TEST(CaptureProgress, ShowsRateTimeLeftAndEndsWithTheFrameCount) {
    // With no frame done there is no rate to work out, so dashes stand in for the speed and the
    // time left.
    EXPECT_EQ(capture_progress_line(0, 120, 0.0, false), "[--------------------] -- fps  --:-- left  0/120 frames");
    // 30 of 120 frames fill 5 of the 20 marks; 30 frames in 20 s are 1.50 fps, and the 90 left
    // need 60 s.
    EXPECT_EQ(capture_progress_line(30, 120, 20.0, false),
              "[#####---------------] 1.50 fps  1:00 left  30/120 frames");
    // The last argument marks the end of the run and turns the time left into the time taken: 4000
    // s is 1:06:40.
    EXPECT_EQ(capture_progress_line(120, 120, 4000.0, true),
              "[####################] 0.03 fps  1:06:40 in all  120/120 frames");
    // Seconds are rounded before they are split into minutes, so 59.6 becomes 1:00 and not 0:60.
    EXPECT_EQ(capture_duration_text(59.6), "1:00");
    EXPECT_EQ(capture_duration_text(3599.0), "59:59");
}
