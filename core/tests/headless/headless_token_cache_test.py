#!/usr/bin/env python3
"""Drives vantrel-headless to check which token counts its cache keeps:

- a file written twice within one second (the second write keeps the first one's modification
  time, as a write within the same second has) is counted anew after each write, through the
  one-file command and the batch;
- a text file that could not be read counts 0 but is not cached: made readable with its
  modification time unchanged, it gets its real count, in the same run and after a restart.

Runs as root too: the harness then runs without the capabilities that let root read any file."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

binary = sys.argv[1]
MINUTE_AGO = time.time() - 60


class Harness:
    def __init__(self, data, without_read_override=False):
        command = [binary, "--data-dir", data]
        if without_read_override and os.geteuid() == 0:
            command = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"] + command
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, encoding="utf-8")
        self.next_id = 0

    def call(self, cmd, args):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        assert line, "the harness closed its output early"
        answer = json.loads(line)
        assert answer.get("id") == self.next_id and "ok" in answer, answer
        return answer["ok"]

    def count(self, route, path):
        if route == "one file":
            return self.call("calculate_file_tokens", {"filePath": path})
        return self.call("calculate_tokens_for_files", {"filePaths": [path]})[path]

    def close(self):
        self.proc.stdin.close()
        assert self.proc.wait(timeout=60) == 0


def write(path, text, times_ns=None):
    with open(path, "w") as f:
        f.write(text)
    if times_ns is not None:
        os.utime(path, ns=times_ns)


def stored_paths(data):
    try:
        with open(os.path.join(data, "cache.dat")) as f:
            return set(json.load(f).get("token_cache", {}))
    except FileNotFoundError:
        return set()


FIRST = "the first content\n"
SECOND = "then something else, written within the same second as the first content\n"

# Two writes within one second.
with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as work:
    harness = Harness(data)
    expected = {}
    for name, text in [("first", FIRST), ("second", SECOND)]:
        reference = os.path.join(work, f"reference-{name}.txt")
        write(reference, text)
        os.utime(reference, (MINUTE_AGO, MINUTE_AGO))
        expected[text] = harness.count("batch", reference)
    assert expected[FIRST] != expected[SECOND], expected

    for route in ["one file", "batch"]:
        counted_anew = rounds = attempts = 0
        while rounds < 8:
            attempts += 1
            assert attempts <= 40, f"{route}: the first count kept ending after the second of its write"
            path = os.path.join(work, f"twice-{route.replace(' ', '-')}-{rounds}.txt")
            # Just after a second begins, so that both writes and the first count fit in it.
            time.sleep(1 - time.time() % 1 + 0.02)
            write(path, FIRST)
            first_times = (os.stat(path).st_atime_ns, os.stat(path).st_mtime_ns)
            first = harness.count(route, path)
            if int(time.time()) != first_times[1] // 1_000_000_000:
                continue  # the count ended after that second: no write could follow within it
            assert first == expected[FIRST], (route, first)
            write(path, SECOND, first_times)
            second = harness.count(route, path)
            rounds += 1
            counted_anew += second == expected[SECOND]
        assert counted_anew == 8, f"{route}: the second write was counted anew in {counted_anew} of 8 rounds"
    harness.close()

# A file that could not be read, then readable with the same time.
if os.geteuid() == 0 and shutil.which("setpriv") is None:
    print("headless token cache: skipped the unreadable file as root (no setpriv to drop the read override)")
else:
    for route in ["one file", "batch"]:
        with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as work:
            reference = os.path.join(work, "reference.txt")
            write(reference, FIRST)
            os.utime(reference, (MINUTE_AGO, MINUTE_AGO))
            locked = os.path.join(work, "locked.txt")
            write(locked, FIRST)
            os.utime(locked, (MINUTE_AGO, MINUTE_AGO))
            modified = os.stat(locked).st_mtime_ns

            # In one run: unreadable, then readable.
            harness = Harness(data, without_read_override=True)
            real = harness.count("batch", reference)
            os.chmod(locked, 0)
            assert harness.count(route, locked) == 0, route
            os.chmod(locked, 0o644)
            assert os.stat(locked).st_mtime_ns == modified
            assert harness.count(route, locked) == real, route

            # Across a restart: unreadable in the first run, readable in the next.
            os.chmod(locked, 0)
            harness.call("clear_cache", {})
            assert harness.count(route, locked) == 0, route
            harness.close()
            assert locked not in stored_paths(data), route
            os.chmod(locked, 0o644)
            harness = Harness(data, without_read_override=True)
            assert harness.count(route, locked) == real, route
            harness.close()
            assert locked in stored_paths(data), route

print("headless token cache: ok")
