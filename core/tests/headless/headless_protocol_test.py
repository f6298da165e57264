#!/usr/bin/env python3
"""Drives vantrel-headless over its JSON-lines protocol: answers arrive while input is still
open, clipboard writes and events come as their own lines, and the harness exits cleanly at
the end of input with every store written."""
import json
import os
import subprocess
import sys
import tempfile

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

    send({"id": 4, "cmd": "update_application_settings",
          "args": {"settings": {"schemaVersion": 1, "appVersion": "0.1.0", "treeOption": "do-not-include"}}})
    proc.stdin.write("this is not json\n")
    proc.stdin.close()
    rest = [json.loads(line) for line in proc.stdout]
    assert proc.wait(timeout=60) == 0
    assert {"id": 4, "ok": None} in rest, rest
    assert any(line.get("id") is None and "err" in line for line in rest), rest
    with open(os.path.join(data, "settings.dat")) as f:
        assert json.load(f)["application_settings"]["treeOption"] == "do-not-include"

print("headless protocol: ok")
