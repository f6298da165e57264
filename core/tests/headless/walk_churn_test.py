#!/usr/bin/env python3
"""Folders that come and go during a walk (a build cleaning its output, a branch switch) do not
fail "open_workspace" or "get_file_tree": every call answers a tree that holds every file that
stayed in place the whole time. A folder deleted between its parent's listing and its own
opening is left out like any entry that vanished.

Usage: walk_churn_test.py HEADLESS_BINARY [CALLS]"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

binary = sys.argv[1]
calls = int(sys.argv[2]) if len(sys.argv) > 2 else 60


def files_in(nodes, out):
    for node in nodes:
        if node["is_directory"]:
            files_in(node.get("children") or [], out)
        else:
            out.add(node["path"])
    return out


def churn(base, stop):
    """Creates and deletes nested folders under `base` as fast as it can, until `stop` is set."""
    round_no = 0
    while not stop.is_set():
        round_no += 1
        made = []
        for i in range(40):
            folder = os.path.join(base, f"out{round_no % 2}-{i}", "a", "b", "c")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "gen.txt"), "w") as f:
                f.write("x")
            made.append(os.path.join(base, f"out{round_no % 2}-{i}"))
        for folder in made:
            shutil.rmtree(folder, ignore_errors=True)


with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as work:
    stable = set()
    for rel in ["top.txt", "src/main.c", "src/lib/util.h", "docs/a/b/c/deep.md"] + [f"many/f{i}.txt" for i in range(30)]:
        path = os.path.join(work, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("stable\n")
        stable.add(path)
    # Churn at the root and inside a folder that is walked at every level of the parallel walk.
    churn_dirs = [os.path.join(work, "build"), os.path.join(work, "src", "gen")]
    for folder in churn_dirs:
        os.makedirs(folder, exist_ok=True)

    proc = subprocess.Popen([binary, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, encoding="utf-8")

    def call(id, cmd, args):
        proc.stdin.write(json.dumps({"id": id, "cmd": cmd, "args": args}) + "\n")
        proc.stdin.flush()
        while True:  # change events of the watcher come between the answers
            line = proc.stdout.readline()
            assert line, "harness closed its output early"
            answer = json.loads(line)
            if answer.get("id") == id:
                return answer

    stop = threading.Event()
    threads = [threading.Thread(target=churn, args=(folder, stop)) for folder in churn_dirs]
    for thread in threads:
        thread.start()
    failures = []
    try:
        for i in range(calls):
            if i % 2 == 0:
                answer = call(i, "open_workspace", {"dirPath": work})
            else:
                answer = call(i, "get_file_tree", {"dirPath": work, "withTokens": False})
            if "ok" not in answer:
                failures.append(answer["err"])
                continue
            missing = stable - files_in(answer["ok"], set())
            if missing:
                failures.append(f"call {i} lacks {sorted(missing)}")
    finally:
        stop.set()
        for thread in threads:
            thread.join()
        proc.stdin.close()
        proc.stdout.read()
        proc.wait(timeout=60)

    print(f"walk churn: {calls - len(failures)} of {calls} calls answered with every stable file")
    assert not failures, failures[:3]
