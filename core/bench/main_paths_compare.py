#!/usr/bin/env python3
"""Costs of the user's main paths, each beside its reference measured in the same run.

main_paths_compare.py BUILD_DIR [--only ROW,ROW] [TREE ...]

Trees: any folder (default /usr/include), or "gen:N" for a generated repository of about N
files (core/bench/make_tree.py, files filled with source text) under /tmp.

Rows:
  batch   ticking a whole tree: every file counted through "calculate_tokens_for_files" in
          batches of 25, one call outstanding, fresh cache, until the last answer (the cache's
          writes follow the answers; the harness's end waits for the last one, so the whole
          process's time is shown too)  vs  one "get_file_tree" with counts (all cores). Run with
          the data folder on disk and on tmpfs (where fsync costs nothing).
  save    one save of a full 1000-entry token cache, CPU  vs  the atomic file write of the same
          bytes alone (temp file, fsync, rename, folder fsync), with the file on tmpfs and on disk
  clip    the window's clipboard path: peak memory of a 100 MB write and of a paste, against the
          text (under xvfb-run)
  json    the tree's JSON answer, MB/s  vs  a copy of as many bytes into a fresh buffer
  open    "open_workspace" on one core  vs  find DIR -printf '%T@ %p\\n' on the same core
  export  "copy_files_with_tree_to_clipboard" of about 100 MB ("do-not-include", one core, whole
          harness process, clipboard line included)  vs  cat of the same files; peak memory
          against the text's size
"""
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.abspath(os.path.join(here, "..", ".."))
build = os.path.abspath(sys.argv[1])
args = sys.argv[2:]
only = None
if args and args[0].startswith("--only"):
    only = set((args[0].split("=", 1)[1] if "=" in args[0] else args.pop(1)).split(","))
    args = args[1:]
trees = args or ["/usr/include"]
headless = os.path.join(build, "bin", "vantrel-headless")


def prepare(tree):
    if not tree.startswith("gen:"):
        return tree
    n = int(tree[4:])
    path = f"/tmp/vantrel-bench-tree-{n // 1000}k"
    subprocess.run([sys.executable, os.path.join(here, "make_tree.py"), path, str(n), str(max(n // 10, 10))],
                   check=True, stdout=subprocess.DEVNULL)
    marker = os.path.join(path, ".filled")
    if not os.path.exists(marker):
        sample = open(os.path.join(root, "core", "src", "services", "tree_service.cpp"), encoding="utf-8").read()
        # Dated a minute back: a file modified in the second its count began is not cached.
        minute_ago = time.time() - 60
        for dirpath, _, filenames in os.walk(os.path.join(path, "packages")):
            for i, name in enumerate(filenames):
                with open(os.path.join(dirpath, name), "w") as f:
                    f.write(sample[: 500 + (len(dirpath) * 31 + i * 977) % 3000])
                os.utime(os.path.join(dirpath, name), (minute_ago, minute_ago))
        open(marker, "w").close()
    return path


class Harness:
    def __init__(self, data_dir=None, pin=None, threads=None):
        cmd = [headless]
        if data_dir:
            cmd += ["--data-dir", data_dir]
        if threads:
            cmd += ["--threads", str(threads)]
        if pin is not None:
            cmd = ["taskset", "-c", str(pin)] + cmd
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.next_id = 0

    def call(self, cmd, args):
        self.next_id += 1
        prefix = b'{"id":%d,' % self.next_id
        start = time.perf_counter()
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args}).encode() + b"\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            assert line, "the harness ended early"
            if line.startswith(prefix):
                return time.perf_counter() - start, line

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def file_paths(answer_line):
    files = []

    def collect(node):
        if node["children"] is None:
            if not node["is_directory"]:
                files.append(node["path"])
            return
        for child in node["children"]:
            collect(child)

    collect(json.loads(answer_line)["ok"][0])
    return files


def row(name, tree, ours, reference, ratio, goal):
    print(f"{name:<7} {tree:<28} ours {ours:<34} reference {reference:<40} ratio {ratio:6.2f}  goal {goal}")


def batch_row(tree):
    h = Harness()
    h.call("get_file_tree", {"dirPath": tree, "withTokens": True})  # warms the page cache
    tree_s = min(h.call("get_file_tree", {"dirPath": tree, "withTokens": True})[0] for _ in range(3))
    _, line = h.call("get_file_tree", {"dirPath": tree, "withTokens": False})
    h.close()
    files = file_paths(line)
    for where in ["/tmp", "/dev/shm"]:
        data = tempfile.mkdtemp(prefix="vantrel-bench-data-", dir=where)
        h = Harness(data)
        start = time.perf_counter()
        for i in range(0, len(files), 25):
            _, answer = h.call("calculate_tokens_for_files", {"filePaths": files[i:i + 25]})
            assert b'"ok"' in answer[:40], answer[:200]
        batch_s = time.perf_counter() - start
        h.close()
        with_exit_s = time.perf_counter() - start
        with open(os.path.join(data, "cache.dat")) as f:
            assert len(json.load(f)["token_cache"]) == min(1000, len(set(files)))
        shutil.rmtree(data, ignore_errors=True)
        batches = (len(files) + 24) // 25
        row("batch", f"{os.path.basename(tree)} ({len(files)} files)",
            f"{batch_s:.3f} s ({with_exit_s:.3f} s to exit), {batches} batches, data on {where}",
            f"tree with counts {tree_s:.3f} s", batch_s / tree_s, "<= 2.5")


def google_bench(binary, pattern, env=None):
    out = subprocess.run([os.path.join(build, "bin", binary), f"--benchmark_filter={pattern}",
                          "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, env={**os.environ, **(env or {})}, check=True)
    results = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            results[b["run_name"].split("/")[0]] = b
    return results


def to_ms(b, key):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b[key] * scale


def save_row():
    # On tmpfs a fsync costs nothing, so CPU there is the save's own cost; on disk the fsyncs add
    # their waits (and some CPU of the file system).
    for where in ["/dev/shm", tempfile.gettempdir()]:
        r = google_bench("cache_bench", "BM_SaveCache1000|BM_AtomicWriteOfSavedCache", {"TMPDIR": where})
        ours, ref = r["BM_SaveCache1000"], r["BM_AtomicWriteOfSavedCache"]
        ours_cpu, ref_cpu = to_ms(ours, "cpu_time"), to_ms(ref, "cpu_time")
        row("save", f"1000 entries, file on {where}",
            f"{ours_cpu:.3f} ms CPU, {to_ms(ours, 'real_time'):.2f} ms wall",
            f"file write alone {ref_cpu:.3f} ms CPU, {to_ms(ref, 'real_time'):.2f} ms", ours_cpu / ref_cpu,
            f"<= 0.5 ms CPU plus fsyncs; above the write {ours_cpu - ref_cpu:.3f} ms")


def clipboard_row():
    binary = os.path.join(build, "bin", "clipboard_peak")
    if not shutil.which("xvfb-run") or not os.path.exists(binary):
        print("clip    window clipboard: needs xvfb-run and clipboard_peak")
        return
    out = subprocess.run(["xvfb-run", "-a", binary], capture_output=True, text=True, timeout=120).stdout.strip()
    print(f"clip    window clipboard (GTK): {out}  goal: at most one copy more than the text")


def json_row(tree):
    r = google_bench("walk_bench", "BM_TreeJson|BM_CopyOfTreeJson", {"VANTREL_BENCH_TREE": tree})
    ours, ref = r["BM_TreeJson"], r["BM_CopyOfTreeJson"]
    mb = ours["json_bytes"] / 1e6
    ours_rate = mb / (to_ms(ours, "real_time") / 1e3)
    ref_rate = mb / (to_ms(ref, "real_time") / 1e3)
    row("json", os.path.basename(tree), f"{ours_rate:.0f} MB/s ({mb:.1f} MB)", f"plain copy {ref_rate:.0f} MB/s",
        ref_rate / ours_rate, ">= 500 MB/s")


def open_row(tree):
    # Pairs taken in turn, so that a drift of the machine's speed hits both sides alike.
    h = Harness(pin=0, threads=1)
    h.call("open_workspace", {"dirPath": tree})
    ours, theirs = [], []
    for _ in range(9):
        ours.append(h.call("open_workspace", {"dirPath": tree})[0])
        start = time.perf_counter()
        subprocess.run(["taskset", "-c", "0", "find", tree, "-printf", "%T@ %p\n"], stdout=subprocess.DEVNULL,
                       check=True)
        theirs.append(time.perf_counter() - start)
    h.close()
    ratio = statistics.median(a / b for a, b in zip(ours, theirs))
    row("open", os.path.basename(tree), f"{statistics.median(ours) * 1e3:.1f} ms (one core)",
        f"find -printf {statistics.median(theirs) * 1e3:.1f} ms", ratio, "<= 1.2")


def run_measured(cmd, stdin=None):
    """Wall seconds and peak resident bytes of one whole process."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    assert os.waitstatus_to_exitcode(status) == 0, cmd
    return wall, usage.ru_maxrss * 1024


def export_row(tree, target=100_000_000):
    chosen, total = [], 0
    for dirpath, dirnames, filenames in os.walk(tree):
        dirnames.sort()
        for name in sorted(filenames):
            p = os.path.join(dirpath, name)
            if os.path.islink(p) or not os.path.isfile(p):
                continue
            data = open(p, "rb").read()
            try:
                data.decode("utf-8")
            except UnicodeDecodeError:
                continue
            if b"\0" in data[:2048]:
                continue
            chosen.append(p)
            total += len(data)
            if total >= target:
                break
        if total >= target:
            break
    request = tempfile.NamedTemporaryFile("w", suffix=".jsonl", delete=False)
    request.write(json.dumps({"id": 1, "cmd": "copy_files_with_tree_to_clipboard",
                              "args": {"dirPath": tree, "selectedFilePaths": chosen,
                                       "treeOption": "do-not-include"}}) + "\n")
    request.close()
    # cat takes the files as arguments; past the system's argument limit xargs hands them over in
    # as few runs of cat as fit.
    listing = tempfile.NamedTemporaryFile("wb", suffix=".list", delete=False)
    listing.write(b"\0".join(p.encode() for p in chosen))
    listing.close()
    many = sum(len(p) + 1 for p in chosen) > 1_000_000
    reference = ["xargs", "-0", "-a", listing.name, "cat"] if many else ["cat"] + chosen
    ours, theirs = [], []
    for _ in range(6):
        with open(request.name) as stdin:
            ours.append(run_measured(["taskset", "-c", "0", headless, "--threads", "1"], stdin))
        theirs.append(run_measured(["taskset", "-c", "0"] + reference))
    os.unlink(request.name)
    os.unlink(listing.name)
    ours, theirs = ours[1:], theirs[1:]  # the first pair warms the page cache
    ratio = statistics.median(a[0] / b[0] for a, b in zip(ours, theirs))
    peak = statistics.median(o[1] for o in ours)
    row("export", f"{os.path.basename(tree)} ({len(chosen)} files)",
        f"{statistics.median(o[0] for o in ours) * 1e3:.0f} ms, peak {peak / 1e6:.0f} MB",
        f"cat {statistics.median(t[0] for t in theirs) * 1e3:.0f} ms, text {total / 1e6:.0f} MB", ratio,
        f"<= 1.5; peak/text {peak / total:.2f} (goal <= 2.5)")


def wanted(name):
    return only is None or name in only


print(f"build: {build}")
prepared = [prepare(t) for t in trees]
if wanted("save"):
    save_row()
if wanted("clip"):
    clipboard_row()
for tree in prepared:
    if wanted("json"):
        json_row(tree)
    if wanted("open"):
        open_row(tree)
for tree in prepared:
    if wanted("export"):
        export_row(tree)
for tree in prepared:
    if wanted("batch"):
        batch_row(tree)
