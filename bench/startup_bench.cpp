// Time from the start of the demo's process to its first frame on screen,
// split by phase: startup_probe makes main()'s calls in main()'s order in the
// demo's working directory and says when each ended. Needs an X display; run it
// where nothing answers on the editor port (scripts/private-net.sh), as the
// sync start-up then takes the path of a run without an editor. Beside it,
// the pieces of the start-up that were cut, against how they were done before.
#include <benchmark/benchmark.h>

#include <glad/gl.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "main/shell.h"
#include "scenes/blobs_field.h"
#include "tests/support/gl_context.h"

// The phases in the order the probe passes them.
static const char* const STARTUP_PHASES[] = {"window", "audio", "sync", "module", "blobs", "scroller", "watch", "first_frame"};

static double startup_now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Runs the probe once; its phase lines as name -> clock, empty when it failed.
static std::map<std::string, double> startup_run_probe(void) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(out[1], 1);
        dup2(null_fd, 2);
        close(out[0]);
        if (chdir(DEMO_RUN_DIR) != 0) _exit(127);
        execl(STARTUP_PROBE_PATH, STARTUP_PROBE_PATH, (char*)nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)n);
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    // The demo's own messages on standard output are passed over.
    std::map<std::string, double> marks;
    std::istringstream lines(text);
    std::string name;
    double at;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        if (words >> name >> at && words.eof()) marks[name] = at;
    }
    return marks;
}

static void BM_TimeToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        double spawned = startup_now();
        std::map<std::string, double> marks = startup_run_probe();
        if (!marks.count("start") || !marks.count("first_frame")) {
            state.SkipWithError("the start-up probe failed (no X display, or no build/run?)");
            return;
        }
        state.counters["exec_ms"] = (marks["start"] - spawned) * 1000;
        double before = marks["start"];
        for (const char* phase : STARTUP_PHASES) {
            if (!marks.count(phase)) {
                state.SkipWithError("the start-up probe skipped a phase");
                return;
            }
            state.counters[std::string(phase) + "_ms"] = (marks[phase] - before) * 1000;
            before = marks[phase];
        }
        state.SetIterationTime(marks["first_frame"] - spawned);
    }
}
BENCHMARK(BM_TimeToFirstFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The two cuts in the start-up, each against the way it was done before, in
// the same run. First the module file: read whole into a string of its size,
// against appending it in 64 KB blocks to a growing array.
static void BM_ReadModuleWhole(benchmark::State& state) {
    std::string path = std::string(DEMO_RUN_DIR) + "/" + SHELL_MUSIC_FILE;
    for (auto _ : state) {
        std::string bytes;
        if (!read_whole_file(path.c_str(), &bytes)) state.SkipWithError("no module in build/run");
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadModuleWhole)->Unit(benchmark::kMillisecond);

static void BM_ReadModuleByBlocks(benchmark::State& state) {
    std::string path = std::string(DEMO_RUN_DIR) + "/" + SHELL_MUSIC_FILE;
    for (auto _ : state) {
        FILE* file = fopen(path.c_str(), "rb");
        if (!file) {
            state.SkipWithError("no module in build/run");
            return;
        }
        std::vector<char> bytes;
        char block[65536];
        size_t n;
        while ((n = fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
        fclose(file);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ReadModuleByBlocks)->Unit(benchmark::kMillisecond);

// Then the cube field's buffer as the blobs build makes it: its store alone
// (argument 0), against filled from the staging array that nothing has
// written yet (argument 1), each with a fresh staging array.
static void BM_CubeBufferStore(benchmark::State& state) {
    if (!test_gl_context()) {
        state.SkipWithError("no X display");
        return;
    }
    bool from_staging = state.range(0) != 0;
    for (auto _ : state) {
        void* staging = aligned_alloc(64, BLOBS_FIELD_BYTES);
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)BLOBS_FIELD_BYTES, from_staging ? staging : nullptr, GL_STREAM_DRAW);
        glFinish();
        state.PauseTiming();
        glDeleteBuffers(1, &buffer);
        free(staging);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CubeBufferStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
