#!/usr/bin/env bash
# Refuses a call that hands a path text to the system anywhere in the core's sources outside
# core/src/platform/fs, the one boundary that makes such calls (it refuses a text holding a NUL,
# which the kernel would cut short and read as another path). Tests and benchmarks may call the
# system directly and are not looked at.
#
# What counts as a path call: the C library's calls that take a path (open, stat, rename, unlink,
# mkdir, opendir, fopen, chmod, realpath, access, readlink, mkstemp, exec*, inotify_add_watch and
# their kin), written "::name(", "std::name(" or unqualified; every operation of std::filesystem
# (its `path` type alone is a value and allowed) and any alias of that namespace; the file streams
# of <fstream>; and GLib's file-name calls (g_open, g_stat, g_file_get_contents, ...).
#
# Usage: scripts/check-path-calls.sh [folder ...]   (default: core/src). Exit 1 with the
# offending lines when one is found.
set -euo pipefail
cd "$(dirname "$0")/.."

folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(core/src)

libc='open|open64|openat|openat2|creat|creat64|stat|stat64|lstat|lstat64|fstatat|fstatat64|statx|statfs|statvfs'
libc+='|access|faccessat|euidaccess|eaccess|rename|renameat|renameat2|unlink|unlinkat|remove|mkdir|mkdirat|rmdir'
libc+='|opendir|scandir|nftw|ftw|glob|fopen|fopen64|freopen|chmod|lchmod|fchmodat|chown|lchown|fchownat'
libc+='|realpath|canonicalize_file_name|readlink|readlinkat|symlink|symlinkat|link|linkat|truncate|truncate64'
libc+='|mkstemp|mkstemps|mkostemp|mkostemps|mkdtemp|mktemp|tmpnam|tempnam|mkfifo|mkfifoat|mknod|mknodat'
libc+='|utime|utimes|lutimes|utimensat|chdir|chroot|execv|execve|execvp|execvpe|execl|execle|execlp'
libc+='|posix_spawn|posix_spawnp|inotify_add_watch|fanotify_mark|dlopen|pathconf'
libc+='|setxattr|lsetxattr|getxattr|lgetxattr|listxattr|llistxattr|removexattr|lremovexattr|name_to_handle_at'

patterns=(
  # ::open(…), std::fopen(…): a call qualified with the global or the std namespace.
  "(?<![\\w:])(?:::|std::)(?:${libc})\\s*\\((?!\\s*\\))"
  # open(…) unqualified, as a statement or inside an expression (not a member call, not the
  # declaration of a function of that name, which follows a type).
  "(?:^|[=(,!?&|{;]|(?<!:):(?!:)|\\breturn)\\s*(?:${libc})\\s*\\((?!\\s*\\))"
  # std::filesystem: any operation, any alias, any using-directive.
  "std::(?:experimental::)?filesystem::(?!path\\b|perms\\b|file_type\\b|filesystem_error\\b)\\w+"
  "namespace\\s+\\w+\\s*=\\s*(?:::)?std::(?:experimental::)?filesystem\\b"
  "using\\s+namespace\\s+(?:::)?std::(?:experimental::)?filesystem\\b"
  # <fstream>'s file streams.
  "std::(?:basic_)?(?:i|o)?fstream\\b|std::(?:basic_)?filebuf\\b"
  # GLib's calls that take a file name.
  "\\bg_(?:open|creat|stat|lstat|access|rename|unlink|remove|rmdir|mkdir|mkdir_with_parents|chmod|chdir|fopen|freopen|utime|mkstemp|mkstemp_full|mkdtemp|mkdtemp_full|dir_open|file_get_contents|file_set_contents|file_set_contents_full|file_test|file_read_link|file_open_tmp|file_new_for_path|file_new_for_commandline_arg)\\s*\\("
)

found=0
for pattern in "${patterns[@]}"; do
  # Comment lines are left out: they may name a call without making it.
  if hits=$(grep -rnP --include='*.cpp' --include='*.cc' --include='*.h' --include='*.hpp' \
              "$pattern" "${folders[@]}" | grep -vP '^[^:]+:\d+:\s*//'); then
    hits=$(printf '%s\n' "$hits" | grep -v '^core/src/platform/fs/' || true)
    [ -n "$hits" ] || continue
    printf '%s\n' "$hits"
    found=1
  fi
done

if [ "$found" -ne 0 ]; then
  echo "check-path-calls: the lines above hand a path to the system outside core/src/platform/fs;" >&2
  echo "call the boundary (core/src/platform/fs/path_calls.h, temp_files.h, read_file.h) instead." >&2
  exit 1
fi
