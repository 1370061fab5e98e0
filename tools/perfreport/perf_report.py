#!/usr/bin/python3
"""Writes docs/performance.md from the benchmarks' JSON results.

Every figure is a ratio of two things measured in the same run, so that runs on
different or busy machines compare. usage: perf_report.py RESULTS_DIR OUTPUT.md
"""
import datetime
import json
import os
import platform
import sys

# The section of the page written by hand from the test stages' own timings.
KEPT_HEADING = "## Build and test-stage times (measured by hand, kept by this script)"


def load(results, name):
    path = os.path.join(results, name + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        # "BM_X/24/iterations:3/real_time" is known here as "BM_X/24".
        parts = b.get("run_name", b["name"]).split("/")
        name = "/".join(p for p in parts if not p.startswith(("iterations:", "repeats:", "real_time")))
        runs[name] = b
    return runs


def cpu(runs, name):
    b = runs.get(name)
    return b["cpu_time"] if b and "error_occurred" not in b else None


def real(runs, name):
    b = runs.get(name)
    return b["real_time"] if b and "error_occurred" not in b else None


def cpu_ms(runs, name):
    """CPU time in milliseconds, whatever unit the benchmark reports in."""
    b = runs.get(name)
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    return b["cpu_time"] * scale[b.get("time_unit", "ns")] if b and "error_occurred" not in b else None


# The block operations of editor_bench's BM_BlockOperation, by its argument.
EDITOR_BLOCK_OPERATIONS = ["nudge", "one type", "scale", "move by rows", "reverse", "stretch",
                           "repeat", "insert a row", "delete a row"]
# One frame of a 60 Hz display, in milliseconds.
FRAME_60HZ_MS = 1000.0 / 60.0


def counter(runs, name, key):
    b = runs.get(name)
    return b.get(key) if b and "error_occurred" not in b else None


def ratio(a, b):
    return a / b if a is not None and b not in (None, 0) else None


def machine():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    renderer = os.environ.get("PERF_GL_RENDERER", "")
    return f"{platform.node()}: {model}, {os.cpu_count()} cores, {platform.system()} {platform.release()}" + (
        f"; GL: {renderer}" if renderer else "")


def main():
    results, output = sys.argv[1], sys.argv[2]
    music = load(results, "music_bench")
    sync = load(results, "sync_bench")
    assets = load(results, "assets_bench")
    field = load(results, "blobs_field_bench")
    frame = load(results, "blobs_frame_bench")
    tri_frame = load(results, "trithing_frame_bench")
    tri_build = load(results, "trithing_build_bench")
    demo = load(results, "demo_frame_bench")
    capture = load(results, "capture_bench")
    startup = load(results, "startup_bench")
    reload = load(results, "reload_bench")
    editor = load(results, "editor_bench")

    rows = []  # (subject, peer, ratio, goal, note)

    def add(subject, peer, value, goal=None, limit=""):
        rows.append((subject, peer, value, goal, limit))

    add("music layer, 10 s of the soundtrack", "libopenmpt rendering it alone",
        ratio(cpu(music, "BM_MusicLayer"), cpu(music, "BM_LibopenmptAlone")), 1.1,
        "chunked rendering (256 frames) and the row timeline")
    t10 = cpu(sync, "BM_TrackValueAt/10")
    add("`track_value_at`, 1,000 keys", "10 keys", ratio(cpu(sync, "BM_TrackValueAt/1000"), t10), None,
        "logarithmic search")
    add("`track_value_at`, 100,000 keys", "10 keys", ratio(cpu(sync, "BM_TrackValueAt/100000"), t10), None,
        "cache misses of the search over a 1.2 MB array")
    add("100,000 put-keys in random order", "the same in row order",
        ratio(real(sync, "BM_PutKeyBurst/1"), real(sync, "BM_PutKeyBurst/0")), None,
        "exact-size growth: one reallocation and a move per key")
    add("OBJ reader, 100,000 triangles", "tinyobjloader on the same file",
        ratio(cpu(assets, "BM_read_obj"), cpu(assets, "BM_tinyobj_load")), 1.0)
    add("TGA reader, 24-bit 2048²", "stb_image on the same file",
        ratio(cpu(assets, "BM_read_tga/24"), cpu(assets, "BM_stbi_load_tga/24")), 1.0)
    add("TGA reader, 32-bit 2048²", "stb_image on the same file",
        ratio(cpu(assets, "BM_read_tga/32"), cpu(assets, "BM_stbi_load_tga/32")), 1.0)
    add("cube-field fill, 10,368,000 bytes", "memcpy of the same bytes",
        counter(field, "BM_FillAgainstMemcpy", "fill_over_memcpy"), 1.3)
    add("trithing outer displacement", "memcpy of the bytes it writes",
        ratio(cpu(tri_frame, "BM_TrithingDisplace"), cpu(tri_frame, "BM_TrithingDisplaceMemcpy")), 1.3,
        "reads the corner (24 bytes) and its jitter (16) to write 24: 40 bytes in for every 24 out")
    add("trithing particle update", "memcpy of the bytes it writes (384 KB)",
        ratio(cpu(tri_frame, "BM_TrithingParticles"), cpu(tri_frame, "BM_TrithingParticlesMemcpy/384000")), 1.3,
        "reads 28 bytes per particle (896 KB) to write 12 into a 24-byte stride; the copy runs from cache")
    add("trithing particle update", "memcpy of the 768 KB array it fills",
        ratio(cpu(tri_frame, "BM_TrithingParticles"), cpu(tri_frame, "BM_TrithingParticlesMemcpy/768000")), 1.3,
        "about 3 cycles a particle: memory traffic, not arithmetic")
    add("trithing face normals (once per build)", "memcpy of the bytes it writes",
        ratio(cpu(tri_frame, "BM_TrithingFaceNormals"), cpu(tri_frame, "BM_TrithingFaceNormalsMemcpy")), None,
        "three square roots and divides per triangle")
    add("blur pass, 1920×1080 RGBA32F", "plain copy pass of the same size",
        counter(frame, "BM_BlobsFramePasses", "blur_over_copy"), 2.0)
    add("start-up: the module file read whole", "the same appended in 64 KB blocks, as before",
        ratio(real(startup, "BM_ReadModuleWhole"), real(startup, "BM_ReadModuleByBlocks")), None,
        "one read into a string of the file's size: no copies, no pages touched twice")
    add("start-up: the cube buffer's store alone", "filled from the unwritten staging array, as before",
        ratio(real(startup, "BM_CubeBufferStore/0"), real(startup, "BM_CubeBufferStore/1")), None,
        "the driver still allocates and touches 10 MB")
    idle = real(reload, "BM_ReloadPollIdle")
    add("live reload: a frame's look at the watch, nothing saved", "a read that finds nothing (one system call)",
        ratio(idle, real(reload, "BM_EmptyRead")), 1.5)
    add("live reload: a frame's look at the watch, nothing saved", "polling the window's events, none there",
        ratio(idle, real(reload, "BM_EmptyFrameStep")), None, "one non-blocking read of the inotify queue")
    add("live reload of the blobs scene", "its build at a switch",
        ratio(real(reload, "BM_SceneReload/0"), real(reload, "BM_SceneBuild/0")), 1.0)
    add("live reload of the trithing scene", "its build at a switch",
        ratio(real(reload, "BM_SceneReload/1"), real(reload, "BM_SceneBuild/1")), 1.0)
    add("editor UI frame, 100 tracks × 100,000 rows, 1,000,000 keys", "the same frame on the show's 13 tracks",
        ratio(cpu(editor, "BM_FrameBigDocument"), cpu(editor, "BM_FrameShow")),
        1.2, "only the visible rows are looked at, each column's keys walked from one search")
    for verb, name in [("paste", "BM_Paste"), ("undo of a paste", "BM_UndoPaste")]:
        add(f"editor: {verb} of 100,000 keys", "of 10,000 keys",
            ratio(real(editor, f"{name}/100000"), real(editor, f"{name}/10000")), 12.5,
            "n log n would be 12.5×")
        add(f"editor: {verb} of 1,000,000 keys", "of 100,000 keys",
            ratio(real(editor, f"{name}/1000000"), real(editor, f"{name}/100000")), 12.0,
            "n log n would be 12.0×: the change list (32 bytes a key) is past glibc's 32 MB mmap threshold, "
            "so every paste of a million keys takes fresh pages from the kernel, page faults and all")
    key_bytes = counter(editor, "BM_MemoryPerKey", "key_bytes")
    add("editor: memory per key of an opened document, its text included", "the key's own bytes",
        ratio(counter(editor, "BM_MemoryPerKey", "bytes_per_key"), key_bytes), 4.0)
    add("editor: memory per key, without the text kept for saving", "the key's own bytes",
        ratio(counter(editor, "BM_MemoryPerKey", "without_text"), key_bytes), None, "one key array per track")
    for arg, what in ((0, "no demo"), (1, "a paused demo connected")):
        frames = counter(editor, f"BM_IdleTenSeconds/{arg}", "frames")
        add(f"editor idle: 10 s with the show open, {what} (the loop's turns and what they draw)",
            "one drawn frame of the show", ratio(cpu_ms(editor, f"BM_IdleTenSeconds/{arg}"),
                                                 cpu_ms(editor, "BM_FrameShow")), 10.0,
            f"{frames:.0f} frames drawn" if frames is not None else "")
    hand_off = cpu_ms(editor, "BM_RecoveryHandOff")
    add("editor: the recovery copy of 1,000,000 keys, the UI thread's part", "one frame of that document",
        ratio(hand_off, cpu_ms(editor, "BM_FrameBigDocument")), None,
        "the keys copied for the copy's thread (12 MB); the text is made and written there")
    add("editor: the recovery copy of 1,000,000 keys, the UI thread's part", "its text made on the UI thread, as before",
        ratio(hand_off, cpu_ms(editor, "BM_SaveText")), 0.1)
    show_frame = cpu_ms(editor, "BM_FrameShow")
    for i, operation in enumerate(EDITOR_BLOCK_OPERATIONS):
        add(f"editor: {operation}, a selection of 100,000 keys in the 1,000,000-key document",
            "the UI frame on the show's 13 tracks", ratio(cpu_ms(editor, f"BM_BlockOperation/{i}"), show_frame), 1.0,
            "every key's change (32 bytes; a key that moves is two) is kept for undo and copied for the demo; "
            "against a 60 Hz frame: the table of edits below")
    read_back = counter(capture, "BM_CaptureFrame", "read_back_%")
    encoding = counter(capture, "BM_CaptureFrame", "encoding_%")
    add("capture: read-back and encoding", "the whole captured frame",
        (read_back + encoding) / 100 if read_back is not None and encoding is not None else None, 0.2)

    lines = ["# Performance", "",
             "Made by `scripts/perf-report.sh`, which runs every benchmark and writes this page.",
             f"Measured on {datetime.date.today().isoformat()}, {machine()}.", "",
             "Every figure is a ratio to a floor or a peer measured in the same run.", "",
             "| subject | against | ratio | goal | what limits it |", "|---|---|---|---|---|"]
    for subject, peer, value, goal, limit in rows:
        shown = f"{value:.2f}×" if value is not None else "not measured"
        goal_text = f"≤ {goal}×" if goal else ""
        missed = value is not None and goal is not None and value > goal
        lines.append(f"| {subject} | {peer} | {shown}{' (missed)' if missed else ''} | {goal_text} | "
                     f"{limit if (missed or not goal) else ''} |")

    lines += ["", "## Whole frames on this machine", "",
              "Milliseconds per frame at 1920×1080, measured through the same frame body the demo runs.", "",
              "| frame | ms | share |", "|---|---|---|"]
    passes = [("blobs: cube field", "field_ms"), ("blobs: houses", "houses_ms"), ("blobs: floor", "floor_ms"),
              ("blobs: blur (20 passes)", "blur_ms"), ("blobs: compose", "compose_ms")]
    total = sum(counter(frame, "BM_BlobsFramePasses", k) or 0 for _, k in passes)
    for label, key in passes:
        v = counter(frame, "BM_BlobsFramePasses", key)
        lines.append(f"| {label} | {v:.1f} | {100 * v / total:.0f}% |" if v is not None and total else
                     f"| {label} | not measured | |")
    for label, name in [("blobs frame (director)", "BM_BlobsFrame"), ("trithing frame (director)", "BM_TrithingFrame"),
                        ("switch frame: free blobs, build and draw trithing", "BM_SwitchToTrithing"),
                        ("switch frame: free trithing, build and draw blobs", "BM_SwitchToBlobs")]:
        v = real(demo, name)
        lines.append(f"| {label} | {v:.1f} | |" if v is not None else f"| {label} | not measured | |")
    fps = counter(capture, "BM_CaptureFrame", "fps")
    if fps:
        lines.append(f"| captured frame (scene, read-back, encoding) | {1000 / fps:.1f} | {fps:.2f} frames/s |")
    for label, name in [("blobs scene reloaded (built beside, the old one freed)", "BM_SceneReload/0"),
                        ("trithing scene reloaded (built beside, the old one freed)", "BM_SceneReload/1")]:
        v = real(reload, name)
        lines.append(f"| {label} | {v:.1f} | |" if v is not None else f"| {label} | not measured | |")
    build = real(tri_build, "BM_TrithingBuildWhole")
    if build is not None:
        lines.append(f"| trithing build alone | {build:.1f} | |")

    lines += ["", "## Editor edits on this machine", "",
              "Milliseconds for a paste of a block of keys into the 1,000,000-key document, and for its undo.", "",
              "| keys | paste ms | undo ms |", "|---|---|---|"]
    for n in (10000, 100000, 1000000):
        paste, undo = real(editor, f"BM_Paste/{n}"), real(editor, f"BM_UndoPaste/{n}")
        lines.append(f"| {n:,} | " + " | ".join(f"{v:.2f}" if v is not None else "not measured"
                                               for v in (paste, undo)) + " |")

    lines += ["", "Milliseconds of CPU for each block operation on a selection of 100,000 keys of the 1,000,000-key "
              "document (tracks 20 to 29, rows 0 to 99,999), and its share of a 60 Hz frame.", "",
              "| operation | ms | of a 60 Hz frame |", "|---|---|---|"]
    for i, operation in enumerate(EDITOR_BLOCK_OPERATIONS):
        v = cpu_ms(editor, f"BM_BlockOperation/{i}")
        lines.append(f"| {operation} | {v:.2f} | {v / FRAME_60HZ_MS:.2f} |" if v is not None else
                     f"| {operation} | not measured | |")

    lines += ["", "## Time to first frame on this machine", "",
              "Milliseconds from the start of the demo's process to its first frame on screen, by phase, "
              "without an editor (`startup_bench`: `startup_probe` makes the calls of the demo's `main` in its order).",
              "", "| phase | ms | share |", "|---|---|---|"]
    phases = [("process start to `main`", "exec_ms"), ("window and GL context", "window_ms"),
              ("audio output", "audio_ms"), ("sync start-up (no editor)", "sync_ms"), ("music module", "module_ms"),
              ("blobs scene build", "blobs_ms"), ("switch track and scroller", "scroller_ms"),
              ("watch of the show's files", "watch_ms"),
              ("first frame, drawn and swapped", "first_frame_ms")]
    first_frame = "BM_TimeToFirstFrame/manual_time"
    times = [(label, counter(startup, first_frame, key)) for label, key in phases]
    total = sum(v for _, v in times if v is not None)
    for label, v in times:
        lines.append(f"| {label} | {v:.0f} | {100 * v / total:.0f}% |" if v is not None and total else
                     f"| {label} | not measured | |")
    lines.append(f"| **total** | {total:.0f} | |" if total else "| **total** | not measured | |")
    lines.append("")
    # Build and test-stage times come from the test stages, not from a
    # benchmark: their section is kept as it stands.
    try:
        with open(output) as f:
            old = f.read().split("\n")
        if KEPT_HEADING in old:
            lines += old[old.index(KEPT_HEADING):]
    except FileNotFoundError:
        pass
    with open(output, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
