// The sync editor's costs, which must follow what is on screen and not the
// size of the document:
//   - one UI frame (ImGui without a GPU: the frame built and its draw lists
//     rendered) with the show's 13 tracks, and with a generated document of
//     100 tracks x 100,000 rows and 1,000,000 keys, the cursor deep inside it;
//   - paste and undo of blocks of 10k, 100k and 1M keys into that document;
//   - every block operation (nudge, type, scale, move, reverse, stretch,
//     repeat, insert and delete rows) on a selection of 100,000 keys of it;
//   - the heap the document takes per key, opened from its text.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "editor/document/operations.h"
#include "editor/view/session.h"
#include "editor/view/view.h"
#include "sync/editor_protocol.h"
#include "sync/net.h"

// Live heap bytes of everything allocated through operator new (as the allocator rounds them).
static std::atomic<long long> bench_live_bytes{0};

// The replacements below pair malloc with free themselves; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    bench_live_bytes += (long long)malloc_usable_size(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    bench_live_bytes -= (long long)malloc_usable_size(p);
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

namespace {

const int BIG_TRACKS = 100;
const int32_t BIG_ROWS = 100000;
const int32_t BIG_KEYS_PER_TRACK = 10000;

// The generated document's text: 100 tracks in 10 groups, a key every 10 rows, every type.
std::string big_text(void) {
    std::string text = "# generated: 100 tracks x 100,000 rows, 1,000,000 keys\n";
    static const char* const TYPES[] = {"step", "linear", "smooth", "ramp"};
    char line[64];
    for (int t = 0; t < BIG_TRACKS; t++) {
        snprintf(line, sizeof line, "track g%d:t%d\n", t / 10, t);
        text += line;
        for (int32_t k = 0; k < BIG_KEYS_PER_TRACK; k++) {
            int32_t row = k * (BIG_ROWS / BIG_KEYS_PER_TRACK);
            snprintf(line, sizeof line, "%d %g %s\n", row, (double)((k * 7 + t) % 100) / 10.0, TYPES[(k + t) % 4]);
            text += line;
        }
    }
    return text;
}

std::string show_text(void) {
    std::string text;
    read_whole_file(DEMO_SOURCE_DIR "/data/tracks/quarnel.tracks", &text);
    return text;
}

// A session with a document and no network: what the window draws from.
void session_offline(Session* s, const std::string& text) {
    session_clear(s);
    std::string error;
    if (!doc_open_text(&s->doc, text, "bench", &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
}

// An ImGui context with no GPU behind it, as high as the editor's window and
// as wide as the show's 13 columns: both documents fill the same grid.
void imgui_offline(void) {
    if (ImGui::GetCurrentContext()) return;
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(56 + 13 * VIEW_TRACK_WIDTH + 2, 800);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID((ImTextureID)1);
}

// One frame of the window, cursor at (track, row), with a selection and the demo's row on screen.
void frame_bench(benchmark::State& state, Session* s, int track, int32_t row) {
    imgui_offline();
    ViewState v;
    view_init(&v);
    doc_set_cursor(&s->doc, DocCell{track, row}, false);
    doc_set_cursor(&s->doc, DocCell{track + 2, row + 6}, true);
    s->have_demo_row = true;
    s->demo_row = row + 3;
    std::vector<ViewInput> none;
    long vertices = 0;
    for (auto _ : state) {
        ImGui::NewFrame();
        view_frame(&v, s, none);
        ImGui::Render();
        vertices = ImGui::GetDrawData()->TotalVtxCount;
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["vertices"] = (double)vertices;
    state.counters["keys"] = 0;
    for (const DocTrack& t : s->doc.tracks) state.counters["keys"] += (double)t.keys.size();
}

Session* show_session(void) {
    static Session* s = nullptr;
    if (!s) {
        s = new Session();
        session_offline(s, show_text());
    }
    return s;
}

Session* big_session(void) {
    static Session* s = nullptr;
    if (!s) {
        s = new Session();
        session_offline(s, big_text());
    }
    return s;
}

void BM_FrameShow(benchmark::State& state) {
    frame_bench(state, show_session(), 1, 128);
}
BENCHMARK(BM_FrameShow)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FrameBigDocument(benchmark::State& state) {
    frame_bench(state, big_session(), 50, 54321);
}
BENCHMARK(BM_FrameBigDocument)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One frame of the window as the editor's loop draws it (no GPU: the draw lists are made, not rendered).
void draw_frame(ViewState* v, Session* s) {
    static const std::vector<ViewInput> none;
    ImGui::NewFrame();
    view_frame(v, s, none);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
}

// Ten seconds of the editor's loop with nothing happening, the show open,
// with no demo (0) or with a paused demo connected (1): the session's updates,
// the pacer's decisions and the frames it draws. Ten seconds of loop time pass
// at once: the waits between the turns are the loop's, not the process's.
void BM_IdleTenSeconds(benchmark::State& state) {
    imgui_offline();
    Session* s = new Session();
    session_offline(s, show_text());
    link_start(&s->link, 0, 0);
    int demo = -1;
    double now = 0;
    if (state.range(0)) {
        NetAddress a;
        if (net_resolve("127.0.0.1", s->link.port, &a, 1) != 1 || (demo = net_open_stream(a.family)) < 0 ||
            net_connect(demo, &a) != 0) {
            state.SkipWithError("no loopback connection");
            return;
        }
        std::string hello = EDITOR_GREETING;
        for (const DocTrack& t : s->doc.tracks) {
            uint32_t length = htonl((uint32_t)t.name.size());
            hello += std::string(1, (char)CMD_TRACK_REQUEST) + std::string((const char*)&length, 4) + t.name;
        }
        send(demo, hello.data(), hello.size(), 0);
        for (int i = 0; i < 200 && s->demo_tracks.size() < s->doc.tracks.size(); i++, now += 0.01) {
            session_update(s, now);
            usleep(1000);
        }
        session_toggle_play(s);
    }
    ViewState v;
    view_init(&v);
    ViewPacer p;
    view_pacer_init(&p);
    double wait = 0;
    // Until the first frames have settled and the notices are gone.
    for (double end = now + 2 * SESSION_NOTICE_SECONDS; now < end; now += wait) {
        session_update(s, now);
        if (view_pacer_step(&p, s, false, now, &wait)) draw_frame(&v, s);
    }
    uint64_t frames = p.frames, turns = 0;
    char sink[4096];
    for (auto _ : state) {
        for (double end = now + 10; now < end; now += wait, turns++) {
            if (demo >= 0) benchmark::DoNotOptimize(recv(demo, sink, sizeof sink, MSG_DONTWAIT));
            session_update(s, now);
            if (view_pacer_step(&p, s, false, now, &wait)) draw_frame(&v, s);
        }
    }
    state.counters["frames"] = benchmark::Counter((double)(p.frames - frames), benchmark::Counter::kAvgIterations);
    state.counters["turns"] = benchmark::Counter((double)turns, benchmark::Counter::kAvgIterations);
    if (demo >= 0) net_close(demo);
    session_free(s);
    delete s;
}
BENCHMARK(BM_IdleTenSeconds)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the UI thread pays for the recovery copy of the 1,000,000-key document
// after an edit: the copy handed to its thread (the text is made and written there).
void BM_RecoveryHandOff(benchmark::State& state) {
    Session* s = big_session();
    std::string dir = "/tmp/editor-bench-recovery-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    s->doc.path = dir + "/big.tracks";
    s->link.retry_at = 1e300;  // no listening
    s->recovery_offer.clear();
    double now = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        doc_set_cursor(&s->doc, DocCell{3, 5}, false);
        doc_set_value(&s->doc, (float)now);
        session_update(s, now);
        now += SESSION_RECOVERY_DELAY + 1;
        state.ResumeTiming();
        session_update(s, now);
        state.PauseTiming();
        if (!s->recovery.thread.joinable()) state.SkipWithError("no recovery copy started");
        while (s->recovery.thread.joinable()) session_update(s, now);
        s->doc.outbox.clear();
        state.ResumeTiming();
    }
    while (s->doc.done > 0) doc_undo(&s->doc);
    s->doc.history.clear();
    s->doc.outbox.clear();
    unlink((s->doc.path + ".recovery").c_str());
    rmdir(dir.c_str());
    s->doc.path.clear();
}
// A fixed count: every iteration also waits, untimed, for the copy's text to be written.
BENCHMARK(BM_RecoveryHandOff)->Unit(benchmark::kMicrosecond)->Iterations(20);

// A clipboard of n keys: 10 columns, a key on each of n/10 rows.
void fill_clipboard(Document* doc, int64_t n) {
    DocClipboard& clip = doc->clipboard;
    clip = DocClipboard();
    clip.columns = 10;
    clip.rows = (int32_t)(n / 10);
    for (int32_t c = 0; c < 10; c++)
        for (int32_t r = 0; r < clip.rows; r++) clip.keys.push_back(ClipKey{c, TrackKey{r, (float)r, KEY_TYPE_LINEAR}});
}

// Paste of n keys into the big document at row 0 of track 20: it replaces the keys there.
void BM_Paste(benchmark::State& state) {
    Session* s = big_session();
    std::vector<int> columns = doc_all_columns(&s->doc);
    fill_clipboard(&s->doc, state.range(0));
    for (auto _ : state) {
        doc_set_cursor(&s->doc, DocCell{20, 0}, false);
        benchmark::DoNotOptimize(doc_paste(&s->doc, columns));
        state.PauseTiming();
        doc_undo(&s->doc);
        s->doc.outbox.clear();
        state.ResumeTiming();
    }
    s->doc.history.clear();
    s->doc.done = 0;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Paste)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

void BM_UndoPaste(benchmark::State& state) {
    Session* s = big_session();
    std::vector<int> columns = doc_all_columns(&s->doc);
    fill_clipboard(&s->doc, state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        doc_set_cursor(&s->doc, DocCell{20, 0}, false);
        doc_paste(&s->doc, columns);
        s->doc.outbox.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc_undo(&s->doc));
    }
    s->doc.outbox.clear();
    s->doc.history.clear();
    s->doc.done = 0;
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UndoPaste)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

// The block operations, each on the same selection of 100,000 keys of the big
// document: tracks 20 to 29, every row that has keys (0 to 99,990).
enum BenchOperation {
    BENCH_NUDGE,
    BENCH_SET_TYPE,
    BENCH_SCALE,
    BENCH_MOVE,
    BENCH_REVERSE,
    BENCH_STRETCH,
    BENCH_REPEAT,
    BENCH_INSERT_ROWS,
    BENCH_DELETE_ROWS,
};
const int32_t BENCH_BLOCK_FIRST_TRACK = 20, BENCH_BLOCK_TRACKS = 10;

bool run_operation(Document* doc, const std::vector<int>& columns, int operation) {
    std::string why;
    std::vector<int> tracks;
    for (int t = 0; t < BENCH_BLOCK_TRACKS; t++) tracks.push_back(BENCH_BLOCK_FIRST_TRACK + t);
    switch (operation) {
    case BENCH_NUDGE: return doc_nudge(doc, columns, 0.1);
    case BENCH_SET_TYPE: return doc_set_type(doc, columns, KEY_TYPE_SMOOTH);
    case BENCH_SCALE: return doc_scale_values(doc, columns, 2, 1, &why);
    case BENCH_MOVE: return doc_move_block(doc, columns, 5);
    case BENCH_REVERSE: return doc_reverse_block(doc, columns);
    case BENCH_STRETCH: return doc_stretch_block(doc, columns, 2, &why);
    case BENCH_REPEAT: return doc_repeat_block(doc, columns, doc_block(doc, columns), 2 * BIG_ROWS - 1, &why);
    case BENCH_INSERT_ROWS: return doc_insert_rows(doc, tracks, 0, 1, false, &why);
    case BENCH_DELETE_ROWS: return doc_delete_rows(doc, tracks, 0, 1, false);
    }
    return false;
}

void BM_BlockOperation(benchmark::State& state) {
    Session* s = big_session();
    std::vector<int> columns = doc_all_columns(&s->doc);
    size_t keys = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc_set_cursor(&s->doc, DocCell{BENCH_BLOCK_FIRST_TRACK, 0}, false);
        doc_set_cursor(&s->doc, DocCell{BENCH_BLOCK_FIRST_TRACK + BENCH_BLOCK_TRACKS - 1, BIG_ROWS - 1}, true);
        state.ResumeTiming();
        if (!run_operation(&s->doc, columns, (int)state.range(0))) state.SkipWithError("the operation changed nothing");
        state.PauseTiming();
        keys = s->doc.history[s->doc.done - 1].changes.size();
        doc_undo(&s->doc);
        s->doc.outbox.clear();
        state.ResumeTiming();
    }
    s->doc.history.clear();
    s->doc.done = 0;
    state.counters["changes"] = (double)keys;
}
BENCHMARK(BM_BlockOperation)
    ->DenseRange(BENCH_NUDGE, BENCH_DELETE_ROWS)
    ->Unit(benchmark::kMillisecond);

// The heap a document opened from the generated text holds, per key: all of it
// (keys, tracks and the text kept to write unchanged lines back), and the keys' part.
void BM_MemoryPerKey(benchmark::State& state) {
    std::string text = big_text();
    double all = 0, keys_only = 0, text_bytes = 0;
    for (auto _ : state) {
        long long before = bench_live_bytes.load();
        Document* doc = new Document();
        doc_init(doc);
        std::string error;
        doc_open_text(doc, text, "bench", &error);
        long long held = bench_live_bytes.load() - before;
        long long source = (long long)malloc_usable_size((void*)doc->source.data());
        all = (double)held / 1e6;
        keys_only = (double)(held - source) / 1e6;
        text_bytes = (double)source / 1e6;
        delete doc;
    }
    state.counters["bytes_per_key"] = all;
    state.counters["without_text"] = keys_only;
    state.counters["text_per_key"] = text_bytes;
    state.counters["key_bytes"] = (double)sizeof(TrackKey);
}
BENCHMARK(BM_MemoryPerKey)->Unit(benchmark::kMillisecond)->Iterations(1);

// Writing the generated document's text after one edit: every line is looked at once.
void BM_SaveText(benchmark::State& state) {
    Session* s = big_session();
    doc_set_cursor(&s->doc, DocCell{3, 5}, false);
    doc_set_value(&s->doc, 1.5f);
    for (auto _ : state) benchmark::DoNotOptimize(doc_text(&s->doc).size());
    doc_undo(&s->doc);
    s->doc.outbox.clear();
}
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond);

}  // namespace
