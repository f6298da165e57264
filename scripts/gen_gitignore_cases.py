#!/usr/bin/env python3
"""Regenerates core/tests/fixtures/gitignore_cases.json: what `git check-ignore --no-index`
answers for a table of .gitignore contents x paths.

Each group is one .gitignore text. Every path of the path list is created twice, once in a
tree where the listed paths are files (as far as they are not parents of other listed paths)
and once in a tree where they are all folders, so that patterns ending in '/' are answered
for both kinds. A case is kept only when no parent folder of the path is itself ignored:
git answers for the path's nearest ignored parent in that case, while our matcher is only
ever asked about the path itself.

Needs only python3 and git. Usage: scripts/gen_gitignore_cases.py [OUTPUT]
"""
import json
import os
import subprocess
import sys
import tempfile

# Single-line patterns: each one becomes its own .gitignore.
SINGLE = [
    # plain names and basename matching at any depth
    "foo", "bar", "foo.txt", "foo.log", "a", "b", "abc", "build", "doc", ".hidden", "é", "café.txt",
    "Foo", "FOO",
    # trailing slash: folders only
    "foo/", "build/", "a/", "bar/", "src/", "doc/frotz/", "a/b/", "x/", "*/", "*.txt/",
    # leading slash: anchored
    "/foo", "/foo.txt", "/a", "/src", "/src/", "/build", "/*.log", "/*", "/a/b", "/src/*.c", "/*/foo",
    # middle slash: anchored
    "a/b", "src/foo", "doc/frotz", "src/bar/foo", "a/x/b", "src/*.c", "src/*", "*/foo", "*/b",
    "a/*/b", "a/?/b", "src/lib/x.c", "x/a/b", "dir/sub", "dir/sub/foo",
    # stars
    "*", "*.log", "*.txt", "*.c", "*o", "f*", "fo*", "*oo*", "f*o", "a*b", "*b", "a*", ".*", "*.",
    "*.LOG", "foo*", "*foo", "*.*", "a*c", "*~", "~*", "*.tx?", "f*.txt", "*a*b*", "***", "a**b",
    "**a", "a**", "foo**", "**foo", "src**", "src/**x", "src/x**",
    # double stars
    "**", "**/foo", "**/b", "**/a/b", "**/bar/foo", "**/src", "**/src/", "**/*.c", "**/*.log",
    "a/**", "a/**/b", "src/**", "src/**/foo", "src/**/*.c", "**/a/**", "a/**/**/b", "/**/foo",
    "a/**/", "**/", "**/*", "*/**", "dir/**/foo", "dir/**/deep/**", "foo/**/", "src/**/",
    "a**/b", "a/**b", "**b/c", "**x/b", "a/x**/b", "a/**/x/**/b", "a\\**/b", "**\\/foo",
    "src**/foo", "foo**/bar",
    # question marks
    "?", "??", "???", "f?o", "?oo", "foo.???", "a?b", "src/?ain.c", "?/b", "a/?", "a/x/?",
    # character classes
    "[ab]", "[abc]", "[a-c]", "[!a]", "[^a]", "[!ab]*", "[a-z]*", "[A-Z]*", "[0-9]", "[f]oo",
    "fo[o]", "[fb]*", "[!f]*", "[]]", "[]a]", "a[]]b", "a[!]]b", "[-]", "[a-]", "[-a]", "a[-]b",
    "[a-c-e]", "[z-a]", "a[*]b", "a[?]b", "a[[]b", "a[\\]]b", "a[\\\\]b", "[\\-]", "a[x-]b",
    "[!a-z]*", "[.]*", "*[.]log", "a[/]b", "a[!x]b", "[é]", "caf[é].txt", "[a-\\z]",
    "[[:alpha:]]", "[[:alpha:]]*", "[[:digit:]]", "[[:alnum:]]*", "[[:upper:]]*", "[[:lower:]]*",
    "[[:space:]]", "a[[:space:]]b", "a[[:blank:]]b", "a[[:punct:]]b", "a[[:cntrl:]]b",
    "a[[:graph:]]b", "a[[:print:]]b", "[[:xdigit:]]*", "[![:alpha:]]*", "[[:alpha:][:digit:]]",
    "[[:alpha:]0-9]", "a[[:alpha:]-z]b", "[[:alpha]", "[[:alpha:]", "[a", "a[b", "[!", "[[:foo:]]",
    "a[[:bogus:]]b", "[[:]]", "[[:a]]", "[[]", "[[x]",
    # escapes
    "\\#foo", "\\!foo", "#foo", "!foo", "\\*", "a\\*b", "a\\?b", "a\\[b", "a\\\\b", "\\f\\o\\o",
    "foo\\", "foo\\/", "a\\", "\\a", "a\\/b", "\\/foo",
    # spaces and tabs
    "foo ", "foo  ", "foo\\ ", "foo\\  ", "foo \\ ", " foo", "foo\t", "a b", "a\\ b", "  ",
    "foo\\\\ ", "foo\\\\\\ ",
    # negation alone and odd forms
    "!", "!/", "/", "//", "!*", "!foo/", "\\!",
    # carriage return handling in the middle of a line
    "a\rb",
]

# Multi-line .gitignore texts: precedence, negation, comments, line endings.
MULTI = [
    "*.log\n!foo.log\n",
    "!foo.log\n*.log\n",
    "*\n!*/\n!*.c\n",
    "foo/\n!foo\n",
    "foo\n!foo/\n",
    "src/\n!src/foo\n",
    "*.txt\n!/foo.txt\n",
    "a/**\n!a/x/**\n",
    "/*\n!/src\n",
    "foo\n#foo\n\n!foo\n",
    "# comment\n   \nfoo\n",
    "*.log\r\n!a.log\r\n",
    "foo\r\nbar\r",
    "foo\nbar",
    "\\!foo\n!\\!foo\n",
    "*\n!foo\n!bar\nbar\n",
    "**/b\n!a/**/b\n",
    "*.c\n!src/*.c\n/src/main.c\n",
    "build\n!build/\n",
    "[a\nfoo\n",
    "foo\nfoo\\\n!foo\n",
    "\ufeffa\n",
]

# Random patterns and random small .gitignore texts over the names of the path list, with a
# fixed seed so that regenerating gives the same table.
def random_groups():
    import random
    rng = random.Random(2026)
    atoms = ["a", "b", "x", "y", "foo", "bar", "src", "doc", "log", ".", "*", "*", "**", "?",
             "[ab]", "[!a]", "[a-c]", "[[:alpha:]]", "/", "/", "\\*", "\\a", "-", "deep"]

    def pattern():
        p = "".join(rng.choice(atoms) for _ in range(rng.randint(1, 5)))
        if rng.random() < 0.15:
            p = "/" + p
        if rng.random() < 0.15:
            p += "/"
        return p

    singles = [pattern() + "\n" for _ in range(160)]
    multis = []
    for _ in range(40):
        lines = [("!" if rng.random() < 0.3 else "") + pattern() for _ in range(rng.randint(2, 5))]
        multis.append("\n".join(lines) + "\n")
    return singles + multis


# Paths, relative to the root. A path's parent folders are created as folders.
PATHS = [
    "foo", "bar", "baz", "foo.txt", "foo.log", "a.log", ".log", "x.LOG", "Foo", "FOO", "abc", "abd",
    "a", "b", "ab", "aXb", "a-b", "a]b", "a[b", "a*b", "a?b", "a\\b", "a/b", "#foo", "!foo", "!",
    "foo ", "foo  ", " foo", "foo\t", "a b", "a\tb", "a\vb", "a\fb", "a\rb", "a\nb", "a_b", "a.b",
    "a1b", "a~b", "é", "café.txt", "cafe.txt", "1", "7", "_", "-", "]", "~tmp", "tmp~", ".hidden",
    "build", "target", "doc", "foo\\", "foo.", "foo.tx", "f", "fo", "fooo", "xfoo", "foox",
    "Makefile", "README.md", "x.c", "y.h", "xyz", "ac", "abcb", "aab", "f.o",
    "src", "src/foo", "src/foo.txt", "src/foo.log", "src/main.c", "src/x.c", "src/lib",
    "src/lib/x.c", "src/bar", "src/bar/foo", "src/bar/baz.c", "src/build", "srcx",
    "a/x", "a/x/b", "a/x/y", "a/x/y/b", "a/bb", "a/b/c", "a/b/c/d", "a/xb", "a/x/c",
    "x", "x/a", "x/a/b", "x/build", "x/build/y", "x/doc", "x/doc/frotz",
    "doc/frotz", "doc/frotz/x", "dir", "dir/foo", "dir/sub", "dir/sub/foo", "dir/sub/deep",
    "dir/sub/deep/foo.txt", "dir/deep", "dir/deep/x", "foo2", "foo2/bar", "foodir", "foodir/foo",
    "deep", "deep/deeper", "deep/deeper/foo", "deep/deeper/bar.log", "aa", "aa/b",
]


def ancestors(path):
    parts = path.split("/")
    return ["/".join(parts[:i]) for i in range(1, len(parts))]


def make_tree(root, as_dirs):
    parents = set()
    for p in PATHS:
        parents.update(ancestors(p))
    for p in sorted(PATHS, key=lambda s: s.count("/")):
        full = os.path.join(root, p)
        if as_dirs or p in parents:
            os.makedirs(full, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write("x\n")


def check_ignore(git_dir, tree, paths):
    env = dict(os.environ)
    env.update(GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null", HOME=tree,
               XDG_CONFIG_HOME=os.path.join(tree, ".no-config"))
    out = subprocess.run(
        ["git", "--git-dir", git_dir, "--work-tree", tree, "check-ignore", "--no-index",
         "-v", "-n", "-z", "--stdin"],
        input=b"".join(p.encode() + b"\0" for p in paths), cwd=tree, env=env,
        stdout=subprocess.PIPE, check=False).stdout
    fields = out.split(b"\0")
    answers = {}
    for i in range(0, len(fields) - 1, 4):
        source, line, pattern, path = fields[i:i + 4]
        path = path.decode()
        if not source:
            answers[path] = ("-", 0)
        else:
            answers[path] = ("W" if pattern.startswith(b"!") else "I", int(line))
    missing = [p for p in paths if p not in answers]
    if missing:
        raise SystemExit(f"git gave no answer for {missing!r}")
    return answers


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "core", "tests", "fixtures", "gitignore_cases.json")
    version = subprocess.run(["git", "--version"], stdout=subprocess.PIPE, text=True,
                             check=True).stdout.strip()
    groups = []
    with tempfile.TemporaryDirectory() as tmp:
        trees = []
        for name, as_dirs in (("files", False), ("dirs", True)):
            tree = os.path.join(tmp, name)
            git_dir = os.path.join(tmp, name + ".git")
            os.makedirs(tree)
            subprocess.run(["git", "init", "-q", "--bare", git_dir], check=True)
            with open(os.path.join(git_dir, "info", "exclude"), "w"):
                pass
            make_tree(tree, as_dirs)
            trees.append((tree, git_dir))
        all_paths = sorted(set(PATHS) | {a for p in PATHS for a in ancestors(p)})
        for text in [p + "\n" for p in SINGLE] + MULTI + random_groups():
            cases = {}
            for tree, git_dir in trees:
                with open(os.path.join(tree, ".gitignore"), "w", newline="") as f:
                    f.write(text)
                answers = check_ignore(git_dir, tree, all_paths)
                for p in all_paths:
                    if any(answers[a][0] == "I" for a in ancestors(p)):
                        continue
                    is_dir = os.path.isdir(os.path.join(tree, p))
                    cases[(p, is_dir)] = answers[p]
            groups.append({"gitignore": text,
                           "cases": [[p, d, a, l] for (p, d), (a, l) in sorted(cases.items())]})
    with open(out_path, "w") as f:
        f.write('{"generator": "scripts/gen_gitignore_cases.py", "git": %s,\n "groups": [\n'
                % json.dumps(version))
        for gi, g in enumerate(groups):
            f.write('  {"gitignore": %s, "cases": [\n' % json.dumps(g["gitignore"], ensure_ascii=False))
            f.write(",\n".join("    " + json.dumps(c, ensure_ascii=False) for c in g["cases"]))
            f.write("\n  ]}" + ("," if gi + 1 < len(groups) else "") + "\n")
        f.write(" ]}\n")
    total = sum(len(g["cases"]) for g in groups)
    print(f"{len(groups)} groups, {total} cases -> {out_path}")


if __name__ == "__main__":
    main()
