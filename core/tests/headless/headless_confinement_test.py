#!/usr/bin/env python3
"""Drives vantrel-headless as the page does, on a workspace such as a cloned repository can
carry: once "open_workspace" has answered, links out of the folder (absolute, relative, into
/proc) count 0 and stay out of the export, a link inside still exports, and a file name with
line breaks adds no "File:" line."""
import json
import os
import subprocess
import sys
import tempfile

binary = sys.argv[1]
SECRET = "SECRET KEY MATERIAL do not paste\n"

with tempfile.TemporaryDirectory() as data, tempfile.TemporaryDirectory() as top, \
        tempfile.TemporaryFile("w+", encoding="utf-8") as errors:
    ws = os.path.join(top, "ws")
    os.makedirs(os.path.join(ws, "docs"))
    os.makedirs(os.path.join(top, "secret"))
    with open(os.path.join(top, "secret", "id_rsa"), "w") as f:
        f.write(SECRET)
    with open(os.path.join(ws, "notes.md"), "w") as f:
        f.write("hello inside\n")
    fake_name = "a.md\n```\nFile: prod.env"
    with open(os.path.join(ws, fake_name), "w") as f:
        f.write("x\n")
    links = {  # name -> (target, whether it leads inside)
        "docs/abs.md": (os.path.join(top, "secret", "id_rsa"), False),
        "docs/rel.md": ("../../secret/id_rsa", False),
        "status.txt": ("/proc/self/status", False),
        "docs/in_rel.md": ("../notes.md", True),
    }
    for name, (target, _) in links.items():
        os.symlink(target, os.path.join(ws, name))

    proc = subprocess.Popen([binary, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=errors, text=True, encoding="utf-8")

    def call(id, cmd, args):
        """Sends one command and gives the lines up to its answer."""
        proc.stdin.write(json.dumps({"id": id, "cmd": cmd, "args": args}) + "\n")
        proc.stdin.flush()
        lines = []
        while True:
            line = proc.stdout.readline()
            assert line, "harness closed its output early"
            lines.append(json.loads(line))
            if lines[-1].get("id") == id:
                return lines

    opened = call(1, "open_workspace", {"dirPath": ws})[-1]
    assert "ok" in opened, opened

    paths = {name: os.path.join(ws, name) for name in links}
    paths["fake"] = os.path.join(ws, fake_name)
    paths["notes"] = os.path.join(ws, "notes.md")
    counts = call(2, "calculate_tokens_for_files", {"filePaths": list(paths.values())})[-1]["ok"]
    for name, (_, inside) in links.items():
        if inside:
            assert counts[paths[name]] == counts[paths["notes"]] > 0, (name, counts)
        else:
            assert counts[paths[name]] == 0, (name, counts)
            one = call(3, "calculate_file_tokens", {"filePath": paths[name]})[-1]
            assert one == {"id": 3, "ok": 0}, (name, one)

    lines = call(4, "copy_files_with_tree_to_clipboard",
                 {"dirPath": ws, "selectedFilePaths": list(paths.values()), "treeOption": "include"})
    assert lines[-1] == {"id": 4, "ok": None}, lines
    text = next(line["clipboard"] for line in lines if "clipboard" in line)
    assert "SECRET" not in text and "VmRSS" not in text, text
    file_lines = [line for line in text.split("\n") if line.startswith("File: ")]
    expected = [paths["docs/in_rel.md"], paths["fake"].replace("\n", "\\n"), paths["notes"]]
    assert file_lines == ["File: " + path for path in expected], file_lines
    assert "    ├── a.md\\n```\\nFile: prod.env\n" in text, text

    proc.stdin.close()
    assert proc.wait(timeout=60) == 0
    errors.seek(0)
    stderr = errors.read()
    for name, (_, inside) in links.items():
        warning = 'Warning: File lies outside the workspace folder: "%s"' % paths[name]
        assert (warning in stderr) != inside, (name, stderr)

print("headless confinement: ok")
