// Fatal paths of the shader toolbox and the blocking paths of the text program
// loader, and the same paths during a live reload, where they only report.
// Each case runs in a child that makes its own GL context; this process never
// holds one, so forking is safe.
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "assets/asset_load.h"
#include "assets/shader.h"
#include "assets/text_program.h"
#include "tests/support/gl_context.h"
#include "tests/support/process.h"

// Reads texcoord, so it fits the shared fullscreen vertex shader. The tests use it where a
// fragment shader has to succeed, or where it must not be the cause of a failure.
static const char* FATAL_GOOD_FRAG = "#version 150\nin vec2 texcoord;\nout vec4 c;\nvoid main(void){c=vec4(texcoord,0,1);}\n";
// The undeclared identifier makes compilation fail. The tests search the output for that same
// name, which shows that the driver's own log was passed on and not just a fixed heading.
static const char* FATAL_BROKEN_FRAG = "#version 150\nout vec4 c;\nvoid main(void){c=vec4(no_such_name);}\n";
// Compiles, but calls a function no shader defines: fails to link.
static const char* FATAL_UNLINKABLE_FRAG =
    "#version 150\nout vec4 c;\nvoid never_written();\nvoid main(void){never_written();c=vec4(1.0);}\n";

// Reports on standard output the next unread character of standard input, so
// a test sees how many the process consumed.
static void fatal_report_next_input(void) {
    // With "xy" as input, 'x' means nothing was read before this point and 'y' means one character
    // was. The flush puts the marker out without relying on stdio cleanup later.
    printf("[next:%c]", getchar());
    fflush(stdout);
}

// Runs body in a child, with a fresh GL context unless told otherwise, feeding it "xy".
static ProcessResult fatal_run(const std::function<void()>& body, bool with_gl = true) {
    return run_in_child(
        [&] {
            // Returning here, before the exit handler is registered, leaves the output as exactly
            // "[no display]" with no marker after it. The callers compare the whole string to
            // decide whether to skip.
            if (with_gl && !test_gl_context()) {
                printf("[no display]");
                return;
            }
            // A body that calls exit does not reach the direct call below, so the handler prints
            // the marker instead. The expected outputs hold one marker even when the body returns,
            // so a normally ending child must leave without running exit handlers.
            atexit(fatal_report_next_input);  // for the paths that exit
            body();
            fatal_report_next_input();
        },
        "xy");
}

static std::string fatal_dir() {
    // Created on the first call and then shared by the tests in this process, so tests must pick
    // distinct file names. Callers build their paths before the child starts, and the child uses
    // the captured string.
    static std::string dir = make_temp_dir("fatal");
    return dir;
}

TEST(AssetsFatal, FailedCompilePrintsLogThenClosingAndExitsAfterOneCharacter) {
    std::string path = fatal_dir() + "/broken.frag.glsl";
    ASSERT_TRUE(write_file(path, FATAL_BROKEN_FRAG));
    // The same broken source goes in as text, as a file and as part of a whole program. All three
    // must fail alike, so one set of checks serves them.
    ProcessResult texts[] = {
        fatal_run([] { compile_shader(GL_FRAGMENT_SHADER, FATAL_BROKEN_FRAG); }),
        fatal_run([&] { compile_shader_file(path.c_str(), GL_FRAGMENT_SHADER); }),
        fatal_run([&] { make_fullscreen_program(path.c_str()); }),
    };
    for (const ProcessResult& r : texts) {
        if (r.out == "[no display]") GTEST_SKIP() << "no display";
        // An exit code keeps only its low eight bits, so a process that exits with -1 is seen by
        // its parent as 255.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "[next:y]");
        const std::string head = "Shader compile log:\n", tail = "(closing)\n";
        // Being strictly longer than heading plus tail means there is driver text in between. It
        // also protects the last check: on a shorter string the size subtraction would wrap round
        // and substr would throw.
        ASSERT_GT(r.err.size(), head.size() + tail.size()) << r.err;
        EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
        EXPECT_NE(r.err.find("no_such_name"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    }
}

TEST(AssetsFatal, FailedLinkPrintsMessageThenLogAndExitsAfterOneCharacter) {
    std::string path = fatal_dir() + "/unlinkable.frag.glsl";
    ASSERT_TRUE(write_file(path, FATAL_UNLINKABLE_FRAG));
    // Both shaders compile, so the failure comes from the link step alone. The lambda must run
    // inside the child, because shader names belong to the context made there.
    auto shaders = [](GLuint* vertex, GLuint* fragment) {
        *vertex = compile_shader(GL_VERTEX_SHADER, fullscreen_vertex_source);
        *fragment = compile_shader(GL_FRAGMENT_SHADER, FATAL_UNLINKABLE_FRAG);
    };
    ProcessResult runs[] = {
        fatal_run([&] {
            GLuint v, f;
            shaders(&v, &f);
            // Fragment first here and vertex first in the next run, so both argument orders are
            // seen to fail in the same way.
            link_program(f, v);
        }),
        fatal_run([&] {
            GLuint v, f;
            shaders(&v, &f);
            const char* const names[2] = {"c", "d"};
            link_program_with_outputs(v, f, names);
        }),
        fatal_run([&] { make_fullscreen_program(path.c_str()); }),
    };
    for (const ProcessResult& r : runs) {
        if (r.out == "[no display]") GTEST_SKIP() << "no display";
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "[next:y]");
        const std::string head = "Shader link error.\n";
        ASSERT_GT(r.err.size(), head.size()) << r.err;
        EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
        EXPECT_NE(r.err.find("never_written"), std::string::npos) << r.err;
    }
}

// A missing or unreadable file ends the process silently, before any GL work
// and without waiting for input.
TEST(AssetsFatal, UnreadableShaderFileExitsWithoutMessageOrWait) {
    // No test may create this file in the shared directory, or the three cases that use it would
    // stop failing.
    std::string missing = fatal_dir() + "/absent.glsl";
    // On Linux a directory can be opened for reading and only the read itself fails, so this
    // reaches an error that a missing file does not.
    std::string directory = fatal_dir();
    // These children have no context, so glad's function pointers are not loaded. A GL call made
    // before the file check would crash the child instead of giving the expected status 255.
    ProcessResult runs[] = {
        fatal_run([&] { read_text_file(missing.c_str()); }, false),
        fatal_run([&] { compile_shader_file(missing.c_str(), GL_VERTEX_SHADER); }, false),
        fatal_run([&] { make_fullscreen_program(missing.c_str()); }, false),
        fatal_run([&] { read_text_file(directory.c_str()); }, false),
    };
    for (const ProcessResult& r : runs) {
        if (r.out == "[no display]") GTEST_SKIP() << "no display";
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "[next:x]");
        EXPECT_EQ(r.err, "");
    }
}

TEST(AssetsFatal, ReadTextFileKeepsBytesAndTerminates) {
    std::string dir = fatal_dir();
    // An empty file, line endings that must not be translated, and four raw bytes. The last needs
    // its explicit length, since building a string from a plain literal would stop at the embedded
    // zero and test only "a".
    const std::string cases[] = {"", "line\r\nnext\r\n", std::string("a\0b\xff", 4)};
    int n = 0;
    for (const std::string& bytes : cases) {
        std::string path = dir + "/text" + std::to_string(n++);
        ASSERT_TRUE(write_file(path, bytes));
        // This runs in the test process itself, where an unreadable file would end the whole run.
        // That is why the write is asserted first.
        char* text = read_text_file(path.c_str());
        ASSERT_NE(text, nullptr);
        // The length is passed explicitly so that the comparison goes on past an embedded zero.
        // The terminator is checked separately, one byte after the content.
        EXPECT_EQ(std::string(text, bytes.size()), bytes);
        EXPECT_EQ(text[bytes.size()], 0);
        // The buffer belongs to the caller and is released with free, so read_text_file must go on
        // using the malloc family.
        free(text);
    }
}

TEST(AssetsFatal, GoodShaderGoesOnWithoutReadingInput) {
    ProcessResult r = fatal_run([] {
        GLuint shader = compile_shader(GL_FRAGMENT_SHADER, FATAL_GOOD_FRAG);
        // Only zero or non-zero is printed, because the actual name is up to the driver.
        printf("[shader %s]", shader ? "made" : "zero");
    });
    if (r.out == "[no display]") GTEST_SKIP() << "no display";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[shader made][next:x]");
    EXPECT_EQ(r.err, "");
}

TEST(AssetsFatal, TextProgramWithoutVertexFileWaitsAndReturnsZero) {
    std::string dir = fatal_dir() + "/no_text_shaders";
    ASSERT_EQ(system(("mkdir -p '" + dir + "/shaders'").c_str()), 0);
    // The fragment shader is present and valid, which leaves the absent vertex file as the only
    // reason to fail.
    ASSERT_TRUE(write_file(dir + "/shaders/text.frag.glsl", FATAL_GOOD_FRAG));
    ProcessResult r = fatal_run([&] {
        // The loader opens paths relative to the working directory. Changing it in the child
        // leaves the test process where it was; if the change fails, the output lacks the program
        // text and the comparison below reports it.
        if (chdir(dir.c_str()) != 0) return;
        GLuint program = load_text_program();
        printf("[program %u]", program);
    });
    if (r.out == "[no display]") GTEST_SKIP() << "no display";
    EXPECT_EQ(r.status, 0);
    // The marker 'y' shows the wait for one character. Unlike the other loaders, this one reports
    // on standard output and returns 0 to a process that carries on and ends with status 0.
    EXPECT_EQ(r.out,
              "Impossible to open shaders/text.vert.glsl. Are you in the right directory ? Don't forget to read "
              "the FAQ !\n[program 0][next:y]");
    EXPECT_EQ(r.err, "");
}

// During a live reload the same failures print the same logs (but no
// "(closing)"), are counted, and hand back 0 without reading input or ending
// the process; a good shader in the same reload is not counted.
TEST(AssetsFatal, DuringAReloadFailuresReturnZeroWithTheirLogsAndAreCounted) {
    std::string broken = fatal_dir() + "/reload_broken.frag.glsl";
    std::string unlinkable = fatal_dir() + "/reload_unlinkable.frag.glsl";
    std::string good = fatal_dir() + "/reload_good.frag.glsl";
    std::string missing = fatal_dir() + "/reload_absent.frag.glsl";
    ASSERT_TRUE(write_file(broken, FATAL_BROKEN_FRAG));
    ASSERT_TRUE(write_file(unlinkable, FATAL_UNLINKABLE_FRAG));
    ASSERT_TRUE(write_file(good, FATAL_GOOD_FRAG));
    struct Case {
        const char* name;
        // Called in the child between the begin and end of the reload, so the files it names must
        // be written before the child starts.
        std::function<GLuint()> make;
        const char* log_head;  // how stderr starts
        const char* log_word;  // a word the log holds
        // Only 0 and 1 work here: the expected output below has the count 1 written into it for
        // failing cases.
        unsigned failures;
    };
    const Case cases[] = {
        {"compile", [] { return compile_shader(GL_FRAGMENT_SHADER, FATAL_BROKEN_FRAG); }, "Shader compile log:\n",
         "no_such_name", 1},
        {"compile file", [&] { return compile_shader_file(broken.c_str(), GL_FRAGMENT_SHADER); },
         "Shader compile log:\n", "no_such_name", 1},
        {"fullscreen program", [&] { return make_fullscreen_program(broken.c_str()); }, "Shader compile log:\n",
         "no_such_name", 1},
        {"program files", [&] { return link_program_files(good.c_str(), broken.c_str(), nullptr); },
         "Shader compile log:\n", "no_such_name", 1},
        {"link", [&] { return make_fullscreen_program(unlinkable.c_str()); }, "Shader link error.\n", "never_written",
         1},
        {"missing file", [&] { return make_fullscreen_program(missing.c_str()); }, "", "reload_absent", 1},
        {"missing file of two", [&] { return link_program_files(missing.c_str(), good.c_str(), nullptr); }, "",
         "No such file", 1},
        {"good", [&] { return make_fullscreen_program(good.c_str()); }, "", "", 0},
    };
    for (const Case& c : cases) {
        ProcessResult r = fatal_run([&] {
            // The failure count is compared before and after, so the check does not depend on the
            // counter starting at zero.
            unsigned before = asset_load_failures();
            AssetReload reload = asset_reload_begin();
            GLuint made = c.make();
            bool clean = asset_reload_end(reload);
            // The mode is read after the reload has ended, so "start" shows that the end call put
            // the normal, exiting behaviour back.
            printf("[%s %u %s %s]", made ? "made" : "zero", asset_load_failures() - before, clean ? "clean" : "failed",
                   asset_load_mode() == ASSET_LOAD_START ? "start" : "reload");
        });
        if (r.out == "[no display]") GTEST_SKIP() << "no display";
        EXPECT_EQ(r.status, 0) << c.name;
        std::string expected = c.failures ? "[zero 1 failed start]" : "[made 0 clean start]";
        EXPECT_EQ(r.out, expected + "[next:x]") << c.name;
        // An empty heading matches trivially, so for the missing files the check is really made by
        // log_word. For the good shader both strings are empty, and the test for empty output
        // further down does the work.
        EXPECT_EQ(r.err.substr(0, strlen(c.log_head)), c.log_head) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.log_word), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("(closing)"), std::string::npos) << c.name << ": " << r.err;
        if (!c.failures) {
            EXPECT_EQ(r.err, "") << c.name;
        }
    }
}

TEST(AssetsFatal, DuringAReloadTheTextProgramNeitherWaitsNorHidesItsFailures) {
    std::string dir = fatal_dir() + "/reload_text_shaders";
    ASSERT_EQ(system(("mkdir -p '" + dir + "/shaders'").c_str()), 0);
    ASSERT_TRUE(write_file(dir + "/shaders/text.frag.glsl", FATAL_BROKEN_FRAG));
    // Called twice with different directory contents. Each call starts a new child, so neither the
    // failure count nor the GL state of the first run reaches the second.
    auto run = [&] {
        return fatal_run([&] {
            if (chdir(dir.c_str()) != 0) return;
            unsigned before = asset_load_failures();
            AssetReload reload = asset_reload_begin();
            GLuint program = load_text_program();
            asset_reload_end(reload);
            printf("[program %s, %u failed]", program ? "made" : "0", asset_load_failures() - before);
        });
    };
    // Without a vertex shader: no program, and no wait.
    ProcessResult missing = run();
    if (missing.out == "[no display]") GTEST_SKIP() << "no display";
    // The loader also prints its own messages on standard output, so the result is searched for
    // instead of compared whole. One failure is counted although the fragment file is broken too.
    EXPECT_NE(missing.out.find("[program 0, 1 failed][next:x]"), std::string::npos) << missing.out;
    // With one, a fragment shader that does not compile: a program comes back, but counted as failed.
    ASSERT_TRUE(write_file(dir + "/shaders/text.vert.glsl",
                           "#version 150\nin vec2 p;\nvoid main(void){gl_Position=vec4(p,0,1);}\n"));
    ProcessResult broken = run();
    // A single broken shader file adds two to the count here, and the program name is still
    // non-zero. Callers therefore cannot judge success by the name alone.
    EXPECT_NE(broken.out.find("[program made, 2 failed][next:x]"), std::string::npos) << broken.out;
    // The driver's log is looked for on standard output, where the text loader writes it; the
    // shader toolbox uses standard error.
    EXPECT_NE(broken.out.find("no_such_name"), std::string::npos) << broken.out;
}
