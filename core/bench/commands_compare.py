#!/usr/bin/env python3
"""Times the core's commands through vantrel-headless on a generated repository and prints them
beside reference tools run on the same tree in the same run.

commands_compare.py BUILD_DIR [TREE_DIR]
  open_workspace (walk + watcher + JSON answer)     vs  fdfind -u --type f
  get_file_tree withTokens=true (all cores)        vs  the npm tiktoken encoder in one node process
  copy_files_with_tree_to_clipboard, 2000 files, "include"
"""
import json
import os
import shutil
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.abspath(os.path.join(here, "..", ".."))
build = sys.argv[1]
tree = sys.argv[2] if len(sys.argv) > 2 else "/tmp/vantrel-bench-tree-20k"
subprocess.run([sys.executable, os.path.join(here, "make_tree.py"), tree, "20000", "2000"], check=True)

# Give the files real source text so that counting tokens means something.
sample = open(os.path.join(root, "core", "src", "services", "tree_service.cpp"), encoding="utf-8").read()
marker = os.path.join(tree, ".filled")
if not os.path.exists(marker):
    for dirpath, dirnames, filenames in os.walk(os.path.join(tree, "packages")):
        for name in filenames:
            with open(os.path.join(dirpath, name), "w") as f:
                f.write(sample[: 500 + (hash(name) % 3000)])
    open(marker, "w").close()


class Harness:
    def __init__(self):
        self.proc = subprocess.Popen([os.path.join(build, "bin", "vantrel-headless")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.next_id = 0

    def call(self, cmd, args):
        self.next_id += 1
        start = time.perf_counter()
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        prefix = '{"id":%d,' % self.next_id
        while True:
            line = self.proc.stdout.readline()
            if line.startswith(prefix):
                seconds = time.perf_counter() - start  # the answer is in; parsing it is the client's time
                return seconds, json.loads(line), len(line)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def best(fn, runs=5):
    return min(fn() for _ in range(runs))


def timed(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


h = Harness()
open_times = []
for _ in range(5):
    seconds, msg, size = h.call("open_workspace", {"dirPath": tree})
    assert "ok" in msg, msg
    open_times.append(seconds)
open_s = min(open_times)
fd_s = best(lambda: timed(["fdfind", "-u", "--type", "f", ".", tree]))
print(f"open_workspace: {open_s:.3f} s, answer {size / 1e6:.1f} MB; fdfind -u: {fd_s:.3f} s; ratio {open_s / fd_s:.2f} (goal <= 1.5)")

tokens_s, msg, _ = h.call("get_file_tree", {"dirPath": tree, "withTokens": True})
assert "ok" in msg, msg
files = []


def collect(node):
    if node["children"] is None:
        if not node["is_directory"]:
            files.append(node)
        return
    for child in node["children"]:
        collect(child)


collect(msg["ok"][0])
ours_total = sum(f["token_count"] or 0 for f in files)
node_script = r"""
const { get_encoding } = require('tiktoken');
const fs = require('fs');
const paths = JSON.parse(fs.readFileSync(0, 'utf8'));
const enc = get_encoding('o200k_base');
const start = process.hrtime.bigint();
let total = 0;
for (const p of paths) {
  let text;
  try { text = fs.readFileSync(p, 'utf8'); } catch { continue; }
  total += enc.encode(text, 'all').length;
}
const secs = Number(process.hrtime.bigint() - start) / 1e9;
console.log(JSON.stringify({ secs, total }));
"""
tok_dir = os.path.join(build, "tokenizer_npm")
if os.path.isdir(os.path.join(tok_dir, "node_modules", "tiktoken")):
    ref = subprocess.run(["node", "-e", node_script], input=json.dumps([f["path"] for f in files]), text=True,
                         capture_output=True, cwd=tok_dir, check=True)
    ref = json.loads(ref.stdout)
    print(f"get_file_tree withTokens: {tokens_s:.3f} s for {len(files)} files ({ours_total} tokens); "
          f"tiktoken (one node process): {ref['secs']:.3f} s ({ref['total']} tokens); "
          f"speed-up {ref['secs'] / tokens_s:.1f}x (goal >= 20)")
else:
    print(f"get_file_tree withTokens: {tokens_s:.3f} s for {len(files)} files; tiktoken not installed in {tok_dir}")

selected = [f["path"] for f in files[:2000]]
copy_times = []
for _ in range(3):
    seconds, msg, _ = h.call("copy_files_with_tree_to_clipboard",
                             {"dirPath": tree, "selectedFilePaths": selected, "treeOption": "include"})
    copy_times.append(seconds)
print(f"copy_files_with_tree_to_clipboard, 2000 files, include: {min(copy_times):.3f} s")
h.close()
