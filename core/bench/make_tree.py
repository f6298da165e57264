#!/usr/bin/env python3
"""Generates a repository-like tree for the walk benchmarks.

make_tree.py DIR [FILES] [FOLDERS]: about FILES files (default 200000) in about FOLDERS
folders (default 20000), a quarter of them under node_modules/ (left out by the default
ignore rules), a root .gitignore, a few ignored *.log files, and a git repository so that
`git ls-files -o --exclude-standard` can list it. Does nothing when DIR/.complete exists.
"""
import os
import random
import subprocess
import sys

root = sys.argv[1]
files = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
folders = int(sys.argv[3]) if len(sys.argv) > 3 else 20_000
marker = os.path.join(root, ".complete")
if os.path.exists(marker):
    sys.exit(0)

rng = random.Random(42)
os.makedirs(root, exist_ok=True)
with open(os.path.join(root, ".gitignore"), "w") as f:
    f.write("# generated\n*.tmp\ncoverage/\n/out\n!keep.tmp\n")

words = ["src", "lib", "core", "util", "app", "view", "model", "test", "api", "net", "io", "db"]
exts = [".ts", ".tsx", ".js", ".cpp", ".h", ".py", ".md", ".json", ".rs", ".go"]


def make_tree(base, n_folders, n_files):
    # Folders up to eight levels deep, as in a real repository.
    paths = [base]
    shallow = [base]
    for i in range(n_folders - 1):
        parent = rng.choice(shallow)
        p = os.path.join(parent, f"{rng.choice(words)}{i}")
        paths.append(p)
        if p.count(os.sep) - base.count(os.sep) < 8:
            shallow.append(p)
    for p in paths:
        os.makedirs(p, exist_ok=True)
    per = max(1, n_files // len(paths))
    count = 0
    for p in paths:
        for j in range(per):
            name = f"file{j}{rng.choice(exts)}"
            with open(os.path.join(p, name), "w") as f:
                f.write("x\n")
            count += 1
    return count


n_modules = files // 4
made = make_tree(os.path.join(root, "node_modules"), folders // 4, n_modules)
made += make_tree(os.path.join(root, "packages"), folders - folders // 4, files - n_modules - 200)
for i in range(100):
    open(os.path.join(root, f"trace{i}.log"), "w").close()
    open(os.path.join(root, f"scratch{i}.tmp"), "w").close()
subprocess.run(["git", "init", "-q", root], check=True)
open(marker, "w").close()
print(f"{made + 200} files under {root}")
