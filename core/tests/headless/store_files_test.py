#!/usr/bin/env python3
"""Store files through the whole core: a "settings.dat" that cannot be read is kept aside, its
bytes unchanged, before the settings are written over it, and the log names the copy; a
"settings.dat" that is a symbolic link (a dotfiles setup) stays a link and its target holds the
new settings.

Usage: store_files_test.py HEADLESS_BINARY"""
import json
import os
import re
import stat
import subprocess
import sys
import tempfile

binary = sys.argv[1]
NEW = {"schemaVersion": 1, "appVersion": "0.1.0", "treeOption": "do-not-include"}
DEFAULTS = {"schemaVersion": 1, "appVersion": "0.1.0", "treeOption": "include"}


def run(data, lines):
    """Runs the harness on `data`, sending each of the command `lines` once the one before it was
    answered (the harness runs commands side by side); answers (answers by id, its log)."""
    proc = subprocess.Popen([binary, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, encoding="utf-8", errors="replace",
                            env=dict(os.environ, NO_COLOR="1"))
    answers = {}
    for line in lines:
        proc.stdin.write(json.dumps(line) + "\n")
        proc.stdin.flush()
        while line["id"] not in answers:
            answer = json.loads(proc.stdout.readline())
            if "id" in answer:
                answers[answer["id"]] = answer
    proc.stdin.close()
    proc.stdout.read()
    log = proc.stderr.read()
    assert proc.wait(timeout=60) == 0, log
    return answers, log


def get_then_update():
    return [{"id": 1, "cmd": "get_application_settings", "args": {}},
            {"id": 2, "cmd": "update_application_settings", "args": {"settings": NEW}}]


def copies(folder):
    return sorted(name for name in os.listdir(folder) if name.startswith("settings.dat.unreadable-"))


stored = json.dumps({"application_settings": {"appVersion": "0.1.0", "schemaVersion": 1, "treeOption": "include"},
                     "theirs": "x" * 50})
damages = {
    "truncated": stored[:40].encode(),
    "not UTF-8": stored.replace("include", "incl\xe9de").encode("latin-1"),
    "trailing bytes": (stored + "\n}").encode(),
    "nested past 256 levels": b'{"application_settings": ' + b"[" * 300 + b"]" * 300 + b"}",
}
for what, damaged in damages.items():
    with tempfile.TemporaryDirectory() as data:
        with open(os.path.join(data, "settings.dat"), "wb") as f:
            f.write(damaged)
        answers, log = run(data, get_then_update())
        assert answers[1] == {"id": 1, "ok": DEFAULTS}, (what, answers)
        assert answers[2] == {"id": 2, "ok": None}, (what, answers)
        kept = copies(data)
        assert len(kept) == 1 and re.fullmatch(r"settings\.dat\.unreadable-\d{8}T\d{6}Z", kept[0]), (what, kept)
        with open(os.path.join(data, kept[0]), "rb") as f:
            assert f.read() == damaged, what
        assert os.path.join(data, kept[0]) in log and "could not be read" in log, (what, log)
        with open(os.path.join(data, "settings.dat")) as f:
            assert json.load(f)["application_settings"]["treeOption"] == "do-not-include", what

# A FIFO in the store's place is never opened (the harness would block on it): the entry itself
# is kept aside.
with tempfile.TemporaryDirectory() as data:
    os.mkfifo(os.path.join(data, "settings.dat"))
    answers, log = run(data, get_then_update())
    assert answers[1]["ok"] == DEFAULTS and answers[2] == {"id": 2, "ok": None}, answers
    kept = copies(data)
    assert len(kept) == 1 and stat.S_ISFIFO(os.lstat(os.path.join(data, kept[0])).st_mode), kept
    assert os.path.join(data, kept[0]) in log, log

# A linked store: read through the link, written to the link's target in the target's folder.
with tempfile.TemporaryDirectory() as home:
    data, dotfiles = os.path.join(home, "data"), os.path.join(home, "dotfiles")
    os.mkdir(data)
    os.mkdir(dotfiles)
    target = os.path.join(dotfiles, "settings.dat")
    with open(target, "w") as f:
        f.write(json.dumps({"application_settings": {**DEFAULTS, "treeOption": "include-only-selected"}}))
    os.symlink("../dotfiles/settings.dat", os.path.join(data, "settings.dat"))
    answers, log = run(data, get_then_update() + [{"id": 3, "cmd": "get_application_settings", "args": {}}])
    assert answers[1]["ok"]["treeOption"] == "include-only-selected", answers
    assert answers[3]["ok"] == NEW, answers
    assert os.readlink(os.path.join(data, "settings.dat")) == "../dotfiles/settings.dat"
    with open(target) as f:
        assert json.load(f)["application_settings"]["treeOption"] == "do-not-include"
    assert not copies(data) and not copies(dotfiles)
    assert not [n for d in (data, dotfiles) for n in os.listdir(d) if ".tmp-" in n]

print("store files: ok")
