// The module writer: its modules load cleanly and play as described, its
// packing reads back cell for cell, bad input fails with file:line and leaves
// nothing behind, and the same input always gives the same bytes.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tools/modwriter/song.h"

// Runs the module writer as a program and reads its output back through libopenmpt, so the files
// are judged by a separate player. test_modwriter writes a description and runs the tool on it,
// test_load turns the resulting bytes into a module with its log, and test_cell fetches single
// pattern fields. The fixture tests start from a module the build has already made, while the
// others work in temporary directories of their own. The table of refusals skips the program and
// calls song_parse and synth_samples directly, catching SongError for its line.
static const std::string FIXTURE = std::string(DEMO_BINARY_DIR) + "/fixtures/clock.it";
static const std::string FIXTURE_SOURCE = std::string(DEMO_SOURCE_DIR) + "/tests/music/clock.song";
static const std::string SOUNDTRACK = std::string(DEMO_RUN_DIR) + "/quarnel.it";
static const double ROW_SECONDS_125 = 6 * 2.5 / 125;  // speed 6, tempo 125

// A module loaded from bytes, with every message libopenmpt logged while loading.
struct LoadedModule {
    // Stays null when the load fails, so tests assert on it before any libopenmpt call.
    openmpt_module* module = nullptr;
    std::vector<std::string> log;
    std::string warnings;

    // Frees the module also when a failed ASSERT leaves the test early. Pass the struct by
    // reference: a copy would destroy the same module a second time.
    ~LoadedModule() {
        if (module) openmpt_module_destroy(module);
    }
};

static void test_collect_log(const char* message, void* user) {
    // user is the LoadedModule given to the create call. The message is copied into a std::string,
    // so nothing depends on how long libopenmpt keeps its text.
    static_cast<LoadedModule*>(user)->log.push_back(message);
}

// Loads a module as the music layer does (from memory), keeping what was logged.
static void test_load(LoadedModule& loaded, const std::string& bytes) {
    // Log lines arrive while this call runs, before module is assigned, so the callback may touch
    // the log but not the module.
    loaded.module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), test_collect_log, &loaded, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr);
    // After a failed load warnings stays empty, which looks the same as a load without warnings;
    // the module pointer is what tells them apart.
    if (!loaded.module) return;
    const char* warnings = openmpt_module_get_metadata(loaded.module, "warnings");
    loaded.warnings = warnings ? warnings : "";
    // libopenmpt allocates the strings it returns, so each is copied first and then given back
    // through its own free function.
    openmpt_free_string(warnings);
}

// All log lines joined, for a readable failure message.
static std::string test_joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// Runs the module writer on a description held in a string, inside dir.
static ProcessResult test_modwriter(const std::string& dir, const std::string& song, const std::string& output) {
    // The description has the same name on each call and replaces the one before; refusals are
    // expected to name this path.
    write_file(dir + "/input.song", song);
    return run_program({MODWRITER_PATH, dir + "/input.song", dir + "/" + output});
}

// The formatted text of one field of a pattern cell ("C-5", "01", "C", "00", ...).
static std::string test_cell(openmpt_module* module, int pattern, int row, int channel, int command) {
    // libopenmpt counts patterns, rows and channels from 0, while the song text counts channels
    // from 1, so channel 1 here is the text's channel 2.
    const char* text = openmpt_module_format_pattern_row_channel_command(module, pattern, row, channel, command);
    std::string result = text ? text : "";
    openmpt_free_string(text);
    return result;
}

TEST(ModwriterFixture, LoadsCleanlyWithTheDescribedClock) {
    LoadedModule loaded;
    test_load(loaded, read_file(FIXTURE));
    ASSERT_NE(loaded.module, nullptr) << "cannot load " << FIXTURE;
    // A module can load and still draw complaints from libopenmpt, so a non-null pointer is not
    // enough.
    EXPECT_TRUE(loaded.log.empty()) << test_joined(loaded.log);
    EXPECT_EQ(loaded.warnings, "");
    openmpt_module* module = loaded.module;
    const char* type = openmpt_module_get_metadata(module, "type");
    EXPECT_STREQ(type, "it");
    openmpt_free_string(type);
    ASSERT_EQ(openmpt_module_get_num_orders(module), 4);
    EXPECT_EQ(openmpt_module_get_num_patterns(module), 4);
    EXPECT_EQ(openmpt_module_get_current_speed(module), 6);
    EXPECT_EQ(openmpt_module_get_current_tempo(module), 125);
    for (int order = 0; order < 4; order++) {
        EXPECT_EQ(openmpt_module_get_order_pattern(module, order), order);
        EXPECT_EQ(openmpt_module_get_pattern_num_rows(module, order), 64);
        // Every order starts exactly 64 rows of 0.12 s after the one before.
        EXPECT_NEAR(openmpt_module_set_position_order_row(module, order, 0), order * 64 * ROW_SECONDS_125, 1e-9);
    }
    // Four orders of 64 rows at 0.12 s make 30.72 s. A jump or loop that played any row twice
    // would lengthen this.
    EXPECT_NEAR(openmpt_module_get_duration_seconds(module), 4 * 64 * ROW_SECONDS_125, 1e-6);
}

TEST(ModwriterFixture, EveryOrderIsAudible) {
    LoadedModule loaded;
    test_load(loaded, read_file(FIXTURE));
    ASSERT_NE(loaded.module, nullptr);
    const int rate = 22050;
    // One second of stereo, left and right interleaved, needs two floats for each frame; the read
    // below counts in frames, not floats.
    std::vector<float> frames(2 * rate);
    for (int order = 0; order < 4; order++) {
        // Rendering starts at the top of the order and covers one second, a little over 8 of its
        // 64 rows, so each order needs a sound near its start.
        openmpt_module_set_position_order_row(loaded.module, order, 0);
        size_t got = openmpt_module_read_interleaved_float_stereo(loaded.module, rate, rate, frames.data());
        ASSERT_EQ(got, (size_t)rate);
        float peak = 0;
        for (float v : frames) peak = std::fmax(peak, std::fabs(v));
        EXPECT_GT(peak, 0.05f) << "order " << order;
        // The upper bound keeps the mix below full scale, where a sample converted to integers
        // would clip; the lower one rules out near silence.
        EXPECT_LT(peak, 1.0f) << "order " << order;
    }
}

TEST(ModwriterFixture, MatchesItsDescription) {
    // The build's fixture is what the tool makes from the description now.
    std::string dir = make_temp_dir("modwriter_fixture");
    ProcessResult result = run_program({MODWRITER_PATH, FIXTURE_SOURCE, dir + "/clock.it"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary files.
    EXPECT_TRUE(read_file(dir + "/clock.it") == read_file(FIXTURE));
}

TEST(Modwriter, SameInputGivesTheSameBytes) {
    std::string dir = make_temp_dir("modwriter_determinism");
    std::string song = read_file(DEMO_SOURCE_DIR "/data/music/quarnel.song");
    ASSERT_FALSE(song.empty());
    ASSERT_EQ(test_modwriter(dir, song, "a.it").status, 0);
    ASSERT_EQ(test_modwriter(dir, song, "b.it").status, 0);
    std::string a = read_file(dir + "/a.it"), b = read_file(dir + "/b.it");
    // Two empty reads would also compare equal, so the size is checked before the bytes.
    EXPECT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b) << "two runs on the same description differ";
}

// A description exercising the cell syntax, groups, lets, transposition,
// inheritance and the packing's reuse of a channel's last values.
static const char* CELL_SONG = R"(title "cells"
speed 3
tempo 150
channels 3
pan 1 0
sample lo kick
  length 0.05
end
sample hi tone  # the second sample
  cycle 32
  harmonics 8
end
let rise C-5 D-5v20 E-5!D04
pattern base
  1 lo 16 C-5 C-5 . .
  2 hi 1 $rise $rise+12 [G-5v40 G-5v40]x2 == ^^ v10 !C00 [.]x50
  3 - 8 [. . . .]x2
end
pattern next from base
  1 hi 32 C-6:lo !B00
  clear 3
end
order base next
)";

TEST(Modwriter, CellsReadBackAsWritten) {
    std::string dir = make_temp_dir("modwriter_cells");
    ProcessResult result = test_modwriter(dir, CELL_SONG, "cells.it");
    ASSERT_EQ(result.status, 0) << result.err;
    LoadedModule loaded;
    test_load(loaded, read_file(dir + "/cells.it"));
    ASSERT_NE(loaded.module, nullptr);
    EXPECT_TRUE(loaded.log.empty()) << test_joined(loaded.log);
    openmpt_module* m = loaded.module;
    EXPECT_EQ(openmpt_module_get_current_speed(m), 3);
    EXPECT_EQ(openmpt_module_get_current_tempo(m), 150);
    // Short names for libopenmpt's field numbers, so that a row of the table below reads as
    // pattern, row, channel, field, text.
    enum { NOTE = OPENMPT_MODULE_COMMAND_NOTE, INS = OPENMPT_MODULE_COMMAND_INSTRUMENT,
           VOL = OPENMPT_MODULE_COMMAND_VOLUME, FX = OPENMPT_MODULE_COMMAND_EFFECT,
           PARAM = OPENMPT_MODULE_COMMAND_PARAMETER };
    // libopenmpt shows volumes in hex, note-off as "===" and note-cut as "^^^".
    struct Expected {
        int pattern, row, channel, command;
        const char* text;
    };
    // Channel 2 steps one row per cell: $rise fills rows 0 to 2, its copy an octave up rows 3 to
    // 5, the doubled pair rows 6 to 9, then note-off 10, note-cut 11, v10 12 and !C00 13; the 50
    // empty cells end the pattern at row 64. Volumes 20, 40 and 10 come back as 14, 28 and 0A. In
    // the second pattern ":lo" overrides the line's sample hi, hence instrument 01, and row 16 is
    // empty because the new line replaces the inherited channel whole.
    const Expected cases[] = {
        {0, 0, 0, NOTE, "C-5"}, {0, 0, 0, INS, "01"}, {0, 16, 0, NOTE, "C-5"}, {0, 16, 0, INS, "01"},
        {0, 0, 1, NOTE, "C-5"}, {0, 0, 1, INS, "02"}, {0, 1, 1, NOTE, "D-5"}, {0, 1, 1, VOL, "14"},
        {0, 2, 1, NOTE, "E-5"}, {0, 2, 1, FX, "D"}, {0, 2, 1, PARAM, "04"},
        {0, 3, 1, NOTE, "C-6"}, {0, 4, 1, NOTE, "D-6"}, {0, 4, 1, VOL, "14"}, {0, 5, 1, FX, "D"},
        {0, 5, 1, PARAM, "04"}, {0, 6, 1, NOTE, "G-5"}, {0, 7, 1, NOTE, "G-5"}, {0, 7, 1, VOL, "28"},
        {0, 9, 1, NOTE, "G-5"}, {0, 9, 1, INS, "02"}, {0, 10, 1, NOTE, "==="}, {0, 11, 1, NOTE, "^^^"},
        {0, 12, 1, NOTE, "..."}, {0, 12, 1, VOL, "0A"}, {0, 13, 1, FX, "C"}, {0, 13, 1, PARAM, "00"},
        {0, 14, 1, NOTE, "..."}, {0, 14, 1, FX, "."},
        // The second pattern keeps channel 2 and replaces channel 1.
        {1, 0, 0, NOTE, "C-6"}, {1, 0, 0, INS, "01"}, {1, 16, 0, NOTE, "..."}, {1, 32, 0, FX, "B"},
        {1, 32, 0, PARAM, "00"}, {1, 1, 1, NOTE, "D-5"}, {1, 13, 1, FX, "C"},
    };
    for (const Expected& c : cases)
        EXPECT_EQ(test_cell(m, c.pattern, c.row, c.channel, c.command), c.text)
            << "pattern " << c.pattern << " row " << c.row << " channel " << c.channel + 1 << " field " << c.command;
}

// One faulty description and the line, counted from 1, that its refusal must name.
struct BadInput {
    const char* what;
    const char* song;
    int line;
};

// Prefix of a valid song; each bad case appends to it or stands alone.
#define BAD_HEAD "title \"bad\"\nchannels 2\nsample s kick\nend\n"

TEST(Modwriter, BadInputIsRefusedAtItsLine) {
    const BadInput cases[] = {
        {"unknown statement", BAD_HEAD "tempi 125\n", 5},
        {"tempo out of range", BAD_HEAD "tempo 20\n", 5},
        {"speed not a number", BAD_HEAD "speed fast\n", 5},
        {"title too long", "title \"a title that is far too long\"\n", 1},
        {"unclosed quote", "title \"bad\n", 1},
        {"unknown sample kind", "channels 1\nsample s flute\nend\npattern p\n1 s 64 C-5\nend\norder p\n", 2},
        {"unknown sample setting", "channels 1\nsample s kick\n  lenght 0.2\nend\n", 3},
        {"sample setting out of range", "channels 1\nsample s tone\n  cycle 8\nend\n", 3},
        {"sample setting not whole", "channels 1\nsample s tone\n  voices 2.5\nend\n", 3},
        {"bad wave", "channels 1\nsample s tone\n  wave wobble\nend\n", 3},
        {"base not a note", "channels 1\nsample s tone\n  cycle 64\n  base H-2\nend\n", 4},
        {"sample block without end", "channels 1\nsample s kick\n  length 0.2\n", 2},
        {"pattern fills too few rows", BAD_HEAD "pattern p\n  1 s 4 [C-5]x15\nend\norder p\n", 6},
        {"pattern runs past its end", BAD_HEAD "pattern p\n  1 s 4 [C-5]x17\nend\norder p\n", 6},
        {"channel out of range", BAD_HEAD "pattern p\n  3 s 4 [C-5]x16\nend\norder p\n", 6},
        {"unknown sample in a pattern", BAD_HEAD "pattern p\n  1 t 4 [C-5]x16\nend\norder p\n", 6},
        {"not a note", BAD_HEAD "pattern p\n  1 s 64 H-5\nend\norder p\n", 6},
        {"volume too loud", BAD_HEAD "pattern p\n  1 s 64 C-5v65\nend\norder p\n", 6},
        {"bad effect", BAD_HEAD "pattern p\n  1 s 64 C-5!c00\nend\norder p\n", 6},
        {"break past the last row", BAD_HEAD "pattern p\n  1 s 64 !C40\nend\norder p\n", 6},
        {"note without a sample", BAD_HEAD "pattern p\n  1 - 64 C-5\nend\norder p\n", 6},
        {"transposed out of range", BAD_HEAD "let hi B-9\npattern p\n  1 s 64 $hi+1\nend\norder p\n", 7},
        {"unknown let", BAD_HEAD "pattern p\n  1 s 64 $nothing\nend\norder p\n", 6},
        {"a let that uses itself", BAD_HEAD "let loop $loop\npattern p\n  1 s 64 $loop\nend\norder p\n", 7},
        {"unclosed group", BAD_HEAD "pattern p\n  1 s 4 [C-5 .\nend\norder p\n", 6},
        {"group without a count", BAD_HEAD "pattern p\n  1 s 4 [C-5]\nend\norder p\n", 6},
        {"unknown base pattern", BAD_HEAD "pattern p from q\nend\n", 5},
        {"unknown pattern in the order", BAD_HEAD "pattern p\nend\norder p q\n", 7},
        {"jump past the order list", BAD_HEAD "pattern p\n  1 - 64 !B05\nend\norder p\n", 5},
        {"no order list", BAD_HEAD "pattern p\nend\n", 6},
        {"pattern without end", BAD_HEAD "pattern p\n  1 s 64 C-5\n", 5},
        {"repeats far past a pattern",
         BAD_HEAD "let a [C-5]x64\nlet b [$a]x64\nlet c [$b]x64\nlet d [$c]x64\npattern p\n  1 s 1 $d\nend\norder p\n", 10},
        {"a tone too heavy to make",
         "channels 1\nsample s tone\n  cycle 2048\n  harmonics 1024\n  voices 7\n  loop_cycles 1024\nend\n"
         "pattern p\n  1 s 64 C-5\nend\norder p\n", 2},
    };
    for (const BadInput& c : cases) {
        int line = 0;
        try {
            Song song = song_parse(c.song);
            // Some faults may show up only when the samples are made, so both stages run, and
            // either may throw.
            synth_samples(song);
        } catch (const SongError& error) {
            line = error.line;
        }
        EXPECT_EQ(line, c.line) << c.what;
    }
}

// The tool passes a refusal on: the file and line, a failed status, nothing written.
TEST(Modwriter, BadInputNamesFileAndLineAndWritesNothing) {
    std::string dir = make_temp_dir("modwriter_bad");
    ProcessResult result = test_modwriter(dir, BAD_HEAD "pattern p\n  1 s 64 H-5\nend\norder p\n", "out.it");
    EXPECT_EQ(result.status, 1);
    // The path appears as it was given on the command line, and the match is anchored at the start
    // of the error output.
    EXPECT_EQ(result.err.rfind(dir + "/input.song:6: error: ", 0), 0u) << result.err;
    // Comparing the whole listing also catches a partial or temporary file left under another
    // name.
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{"input.song"});
}

TEST(Modwriter, FailedRunKeepsThePreviousModule) {
    std::string dir = make_temp_dir("modwriter_keep");
    // Any recognisable text will do, since the tool has no need to read an old output; it must
    // survive the refused run unchanged.
    write_file(dir + "/out.it", "previous");
    ProcessResult result = test_modwriter(dir, "speed 0\n", "out.it");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(read_file(dir + "/out.it"), "previous");
    // input.song and out.it make two entries; a third would be a leftover of the failed run.
    EXPECT_EQ(list_dir(dir).size(), 2u);
}

TEST(Modwriter, MissingInputOrUnwritableOutputFails) {
    std::string dir = make_temp_dir("modwriter_paths");
    ProcessResult missing = run_program({MODWRITER_PATH, dir + "/none.song", dir + "/out.it"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("none.song"), std::string::npos) << missing.err;
    ProcessResult usage = run_program({MODWRITER_PATH});
    EXPECT_NE(usage.status, 0);
    // The description is the valid fixture source, so the missing output directory is the one
    // thing that can make this run fail.
    ProcessResult unwritable = run_program({MODWRITER_PATH, FIXTURE_SOURCE, dir + "/no/such/dir/out.it"});
    EXPECT_NE(unwritable.status, 0);
    // None of the three runs may leave a file, not even the first, whose output path was writable.
    EXPECT_EQ(list_dir(dir), std::vector<std::string>{});
}
