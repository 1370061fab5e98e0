// Time from the start of the demo's process to its first frame on screen,
// split by phase: startup_probe makes main()'s calls in main()'s order in the
// demo's working directory and says when each ended. Needs an X display; run it
// where nothing answers on the editor port (scripts/private-net.sh), as the
// sync start-up then takes the path of a run without an editor.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>
#include <string>

// The phases in the order the probe passes them.
static const char* const STARTUP_PHASES[] = {"window", "audio", "sync", "module", "blobs", "scroller", "first_frame"};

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
