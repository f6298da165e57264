#!/usr/bin/env python3
"""Drives vantrel-headless over its JSON-lines protocol: answers arrive while input is still
open, clipboard writes and events come as their own lines, and the harness exits cleanly at
the end of input with every store written."""
import json
import os
import subprocess
import sys
import tempfile
import time

binary = sys.argv[1]


def read_line(proc):
    line = proc.stdout.readline()
    assert line, "harness closed its output early"
    return json.loads(line)


with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write("hi\n")
    proc = subprocess.Popen([binary, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, encoding="utf-8")

    def send(obj):
        proc.stdin.write(json.dumps(obj) + "\n")
        proc.stdin.flush()

    # Each line is answered as soon as it is read: the input stays open here.
    send({"id": 1, "cmd": "get_application_settings", "args": {}})
    assert read_line(proc) == {"id": 1, "ok": {"schemaVersion": 1, "appVersion": "0.1.0", "treeOption": "include"}}

    send({"id": "two", "cmd": "no_such_command", "args": {}})
    answer = read_line(proc)
    assert answer["id"] == "two" and "no_such_command" in answer["err"], answer

    path = os.path.join(work, "a.txt")
    send({"id": 3, "cmd": "copy_files_with_tree_to_clipboard",
          "args": {"dirPath": work, "selectedFilePaths": [path], "treeOption": "do-not-include"}})
    lines = [read_line(proc), read_line(proc)]
    assert {"clipboard": f"<file_contents>\nFile: {path}\n```txt\nhi\n```\n\n</file_contents>"} in lines, lines
    assert {"id": 3, "ok": None} in lines, lines

    # A readable id is echoed as the same JSON value, also without a command and beyond the
    # 64-bit integers; null arguments are an empty object, as in the window.
    proc.stdin.write('{"id":2}\n')
    proc.stdin.flush()
    answer = read_line(proc)
    assert answer["id"] == 2 and "err" in answer, answer
    for raw in ["123456789012345678901234567890", "18446744073709551615", "-9223372036854775808", "1.5", '{"a":[1]}']:
        proc.stdin.write('{"id":%s,"cmd":"get_application_settings","args":null}\n' % raw)
        proc.stdin.flush()
        line = proc.stdout.readline()
        assert line.startswith('{"id":%s,"ok":{' % raw.replace(" ", "")), line

    # Read as the window reads a page call: arguments nested past the limit, or not an object,
    # get the command's argument error under the line's id; an empty name is a name not found.
    deep = '{"dirPath":' + "[" * 100000 + "]" * 100000 + "}"
    for id, cmd, args, expected in [
        (5, "get_file_tree", deep,
         'invalid argument "dirPath" of command "get_file_tree": the arguments are nested deeper than 256 levels'),
        (6, "get_file_tree", "[1]",
         'invalid argument "dirPath" of command "get_file_tree": the arguments are not a JSON object'),
        (7, "", "{}", 'command "" not found'),
    ]:
        proc.stdin.write('{"id":%d,"cmd":"%s","args":%s}\n' % (id, cmd, args))
        proc.stdin.flush()
        answer = read_line(proc)
        assert answer == {"id": id, "err": expected}, answer

    # Lines are cut out of what arrives, however it is split: a long line and a short one in one
    # write, and a last line without a line feed.
    many = {"id": 8, "cmd": "calculate_tokens_for_files", "args": {"filePaths": [path] * 5000}}
    proc.stdin.write(json.dumps(many) + "\n" + json.dumps({"id": 9, "cmd": "get_application_settings", "args": {}}) + "\n")
    proc.stdin.flush()
    answers = {line["id"]: line for line in [read_line(proc), read_line(proc)]}
    assert answers[8] == {"id": 8, "ok": {path: 2}} and "ok" in answers[9], answers
    send({"id": 4, "cmd": "update_application_settings",
          "args": {"settings": {"schemaVersion": 1, "appVersion": "0.1.0", "treeOption": "do-not-include"}}})
    proc.stdin.write("this is not json")
    proc.stdin.close()
    rest = [json.loads(line) for line in proc.stdout]
    assert proc.wait(timeout=60) == 0
    assert {"id": 4, "ok": None} in rest, rest
    assert any(line.get("id") is None and "err" in line for line in rest), rest
    with open(os.path.join(data, "settings.dat")) as f:
        assert json.load(f)["application_settings"]["treeOption"] == "do-not-include"

# Only the last clipboard text is kept: many large exports do not grow the harness. One worker
# thread, so that the allocator's per-thread arenas do not each keep a block of the text's size;
# under AddressSanitizer freed blocks wait in a quarantine, kept small here.
with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as work:
    big = os.path.join(work, "big.txt")
    with open(big, "w") as f:
        f.write("line\n" * 2_000_000)
    env = dict(os.environ, ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=1"])))
    proc = subprocess.Popen([binary, "--data-dir", data, "--threads", "1"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)

    def peak():
        with open(f"/proc/{proc.pid}/status") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:")) * 1024

    for i in range(12):
        if i == 2:
            after_two = peak()
        request = {"id": i, "cmd": "copy_files_with_tree_to_clipboard",
                   "args": {"dirPath": work, "selectedFilePaths": [big], "treeOption": "do-not-include"}}
        proc.stdin.write(json.dumps(request).encode() + b"\n")
        proc.stdin.flush()
        got = [proc.stdout.readline(), proc.stdout.readline()]
        assert b'{"id":%d,"ok":null}\n' % i in got, [g[:100] for g in got]
    # Ten more exports of 10 MB each: keeping them would add 100 MB.
    assert peak() - after_two < 3 * 10_000_000, (after_two, peak())
    proc.stdin.close()
    assert proc.wait(timeout=60) == 0

# The token cache is written behind the answers; every way out still writes it: the end of
# input, and a stop signal (status 128 + the signal), with the input left open.
import signal

for stop in ["end of input", signal.SIGTERM, signal.SIGINT]:
    with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as work:
        paths = []
        for i in range(60):
            paths.append(os.path.join(work, f"f{i}.txt"))
            with open(paths[-1], "w") as f:
                f.write(f"file number {i}\n")
            # A minute old: a file modified in the second its read began is not cached.
            os.utime(paths[-1], (time.time() - 60, time.time() - 60))
        proc = subprocess.Popen([binary, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, encoding="utf-8")
        for start in range(0, len(paths), 25):
            proc.stdin.write(json.dumps({"id": start, "cmd": "calculate_tokens_for_files",
                                         "args": {"filePaths": paths[start:start + 25]}}) + "\n")
            proc.stdin.flush()
            assert "ok" in read_line(proc)
        if stop == "end of input":
            proc.stdin.close()
            assert proc.wait(timeout=60) == 0
        else:
            proc.send_signal(stop)
            assert proc.wait(timeout=60) == 128 + stop, proc.returncode
            proc.stdin.close()
        with open(os.path.join(data, "cache.dat")) as f:
            assert sorted(json.load(f)["token_cache"]) == sorted(paths), stop

print("headless protocol: ok")
