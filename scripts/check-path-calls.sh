#!/usr/bin/env bash
# Refuses a call that hands a path to the system anywhere in the program outside
# core/src/platform/fs, the one boundary that makes such calls (it refuses a text holding a NUL,
# which the kernel would cut short and read as another path, and keeps the FIFO, device and
# confinement rules and the error texts in one place).
#
# It reads what the linker sees, not the sources: the symbols of every object file compiled from
# core/src outside core/src/platform/fs (whatever its file name ends in), and of the application
# context generated from core/src/app. However a call is spelt (a cast to void, after an else,
# unqualified after a using-declaration, split over lines, its address taken, through a macro),
# it leaves the name of the function it calls among the object's undefined symbols. The C++
# names are demangled; a std::filesystem operation or a file stream instantiated in the object
# itself (an inline function kept out of line, a weak template instance) is caught by its
# defined symbol as well as by what it calls.
#
# Not looked at: tests, benchmarks and test support (core/tests, core/bench), which may call the
# system directly, and the build-time tools (core/tools, scripts/), which are neither shipped nor
# linked into the program.
#
# A call that the object files cannot show is an option's value. The one kind the program could
# set is a libcurl option naming a file; the sources are searched for those names.
#
# Usage: scripts/check-path-calls.sh [build folder]   (default: build/release, as `make build`
# leaves it). The objects checked are brought up to date first (nothing to do after `make build`;
# JOBS limits the parallel compiles).
# Exit 1 with one line per call found ("source: symbol"), 2 when the objects cannot be had.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/release}

# Path-taking functions by exact name: the C library and POSIX (open, stat, link, rename, mkdir,
# directory and temp-file families, programs run by name or through a shell, loaders), the
# fortified and old glibc entry points the headers may turn them into, and the raw system call
# (through which any of them can be reached).
c_names=(
  open open64 __open_2 __open64_2 openat openat64 __openat_2 __openat64_2 creat creat64
  open_by_handle_at name_to_handle_at fopen fopen64 freopen freopen64
  stat stat64 lstat lstat64 fstatat fstatat64 statx statfs statfs64 statvfs statvfs64
  __xstat __xstat64 __lxstat __lxstat64 __fxstatat __fxstatat64
  access faccessat euidaccess eaccess pathconf
  link linkat symlink symlinkat readlink readlinkat __readlink_chk __readlinkat_chk
  unlink unlinkat remove rename renameat renameat2
  mkdir mkdirat rmdir mkfifo mkfifoat mknod mknodat __xmknod __xmknodat
  chmod lchmod fchmodat chown lchown fchownat truncate truncate64
  utime utimes lutimes futimesat utimensat chdir chroot mount umount umount2
  realpath __realpath_chk canonicalize_file_name
  setxattr lsetxattr getxattr lgetxattr listxattr llistxattr removexattr lremovexattr
  opendir scandir scandir64 scandirat ftw ftw64 nftw nftw64 fts_open glob glob64
  mkstemp mkstemp64 mkstemps mkstemps64 mkostemp mkostemp64 mkostemps mkostemps64 mkdtemp
  mktemp tmpnam tmpnam_r tempnam tmpfile tmpfile64 shm_open shm_unlink sem_open sem_unlink
  inotify_add_watch fanotify_mark
  execl execle execlp execv execve execvp execvpe execveat fexecve posix_spawn posix_spawnp
  popen system wordexp
  dlopen dlmopen dlsym dlvsym
  syscall
)

# Path-taking functions by family, as extended regular expressions over the symbol: GLib's file
# names, GFile, key files, mapped files and programs run by name; GTK's and GDK's calls that
# read a file or a folder; and the file helpers of the libraries the core links.
c_families=(
  '^g_(open|creat|stat|lstat|access|rename|unlink|remove|rmdir|mkdir|mkdir_with_parents|chmod|chdir)$'
  '^g_(fopen|freopen|utime|mkstemp|mkstemp_full|mkdtemp|mkdtemp_full|dir_open|dir_make_tmp)$'
  '^g_file_'
  '^g_key_file_(load_from_file|load_from_dirs|load_from_data_dirs|save_to_file)$'
  '^g_mapped_file_new$'
  '^g_io_channel_new_file$'
  '^g_module_open'
  '^g_resource_load$'
  '^g_spawn_'
  '^g_subprocess_'
  '^g_app_info_(create_from_commandline|launch)'
  '^gtk_file_chooser_(set_current_folder|set_filename|select_filename|add_shortcut_folder)(_uri)?$'
  '^gtk_(window_set_icon_from_file|window_set_default_icon_from_file|image_new_from_file|image_set_from_file)$'
  '^gtk_(css_provider_load_from_path|builder_add_from_file|builder_new_from_file)$'
  '^gtk_icon_theme_(append|prepend|set)_search_path$'
  '^gdk_pixbuf_(new_from_file|new_from_file_at_size|new_from_file_at_scale|get_file_info|save|savev)$'
  '^gdk_pixbuf_animation_new_from_file$'
  '^curl_mime_filedata$'
  '^curl_formadd$'
)

# C++: every std::filesystem operation (free functions, the directory iterators, a directory
# entry's refresh). Only these names of the namespace are allowed, none of which touches a file:
# its value types, its operators (path's /, ==, <<, ... and the option enums' bit operators),
# and path's own helpers (__detail), which an unoptimised build keeps out of line.
filesystem_values='path|filesystem_error|file_status|file_type|perms|perm_options|copy_options'
filesystem_values+='|directory_options|space_info|__file_clock|operator|__detail|hash_value|swap|u8path'
# C++: the file streams of <fstream>, a file buffer's open, and the file helpers of fmt and spdlog.
cxx_calls='std::basic_(i|o)?fstream<|std::basic_filebuf<.*>::open$|std::__basic_file<.*>::open$'
cxx_calls+='|^fmt::v[0-9]+::(file|buffered_file)::(file|buffered_file|open)$|^fmt::v[0-9]+::output_file'
cxx_calls+='|^spdlog::details::(file_helper::open|os::fopen_s|os::create_dir|os::path_exists|os::remove)'

# Reaches that stay, one per line: the source file, the symbol, and why it is sound there.
allowed=(
  "core/src/shell/facilities/dialog_facility.cpp|gtk_file_chooser_set_current_folder|the folder picker opens at the start folder only once stat_path has found a folder there; GTK then lists it as it lists any folder the user browses to"
  "core/src/shell/facilities/opener_facility.cpp|g_app_info_launch_default_for_uri|the opener hands the desktop's handler only http, https, mailto and tel addresses, checked before; never a file"
)

# libcurl options whose value names a file or a socket path (libcurl opens it itself).
curl_file_options='CURLOPT_(CAINFO|CAPATH|PROXY_CAINFO|PROXY_CAPATH|CRLFILE|PROXY_CRLFILE|ISSUERCERT'
curl_file_options+='|PROXY_ISSUERCERT|SSLCERT|PROXY_SSLCERT|SSLKEY|PROXY_SSLKEY|COOKIEFILE|COOKIEJAR'
curl_file_options+='|NETRC_FILE|ALTSVC|HSTS|UNIX_SOCKET_PATH|ABSTRACT_UNIX_SOCKET|RANDOM_FILE|EGDSOCKET'
curl_file_options+='|SSH_PUBLIC_KEYFILE|SSH_PRIVATE_KEYFILE|SSH_KNOWNHOSTS)'

fail() {
  echo "check-path-calls: $*" >&2
  exit 2
}

[ -f "$build/build.ninja" ] || fail "no build in $build: run \`make build\` first"
command -v nm >/dev/null || fail "nm (binutils) is missing"
# A source added since the last configure (the sources are globbed) appears only once the build
# files are made again.
log=$(ninja -C "$build" build.ninja 2>&1) || fail "cannot bring the build files of $build up to date:"$'\n'"$log"

# Every compiled source with its object, from the compile commands: "source<TAB>object", the
# source relative to the repository, the object relative to the build folder.
mapfile -t compiled < <(awk -v root="$root/" '
  /^ *"command":/ { object = ""; if (match($0, / -o [^ ]+ /)) object = substr($0, RSTART + 4, RLENGTH - 5) }
  /^ *"file":/ {
    file = $0; sub(/^ *"file": *"/, "", file); sub(/".*$/, "", file)
    if (index(file, root) == 1) file = substr(file, length(root) + 1)
    print file "\t" object
  }' "$build/compile_commands.json")

build_rel=$(realpath --relative-to="$root" "$build")
sources=()
objects=()
boundary=0
for entry in "${compiled[@]}"; do
  source=${entry%%$'\t'*}
  object=${entry#*$'\t'}
  case $source in
    core/src/platform/fs/*) boundary=$((boundary + 1)) ;;
    core/src/* | "$build_rel"/core/src/*)
      [ -n "$object" ] || fail "no object file named for $source in $build/compile_commands.json"
      sources+=("$source")
      objects+=("$object")
      ;;
  esac
done
# A compile-command layout this script cannot read would otherwise look like a clean program.
((${#objects[@]} > 0 && boundary > 0)) || fail "found no objects of core/src in $build/compile_commands.json"

log=$(ninja -C "$build" ${JOBS:+-j "$JOBS"} "${objects[@]}" 2>&1) ||
  fail "cannot build the objects of core/src in $build:"$'\n'"$log"

# One nm over all objects: "object: value type name" lines, names demangled.
found=$(
  cd "$build"
  nm -A -C "${objects[@]}" |
    C_NAMES="${c_names[*]}" C_FAMILIES="$(IFS='|'; echo "${c_families[*]}")" FS_VALUES="$filesystem_values" \
    CXX_CALLS="$cxx_calls" SOURCES="$(printf '%s\n' "${sources[@]}")" OBJECTS="$(printf '%s\n' "${objects[@]}")" \
    ALLOWED="$(printf '%s\n' "${allowed[@]}")" awk '
    BEGIN {
      c_names = ENVIRON["C_NAMES"]; c_families = ENVIRON["C_FAMILIES"]; fs_values = ENVIRON["FS_VALUES"]
      cxx_calls = ENVIRON["CXX_CALLS"]; sources = ENVIRON["SOURCES"]; objects = ENVIRON["OBJECTS"]
      allowed = ENVIRON["ALLOWED"]
      split(c_names, list, " "); for (i in list) by_name[list[i]] = 1
      n = split(sources, s, "\n"); split(objects, o, "\n")
      for (i = 1; i <= n; i++) source_of[o[i]] = s[i]
      n = split(allowed, a, "\n")
      for (i = 1; i <= n; i++) { split(a[i], f, "|"); allow[f[1] "\t" f[2]] = 1 }
      fs_value_re = "^(" fs_values ")$"
    }
    # The name a C++ symbol declares, without its parameters: "std::filesystem::status".
    function declared(name,   depth, i, c) {
      gsub(/operator(<<=?|>>=?|<=>|<=|>=|<|>|->\*?)/, "operator", name)
      depth = 0
      for (i = 1; i <= length(name); i++) {
        c = substr(name, i, 1)
        if (c == "<") depth++
        else if (c == ">") depth--
        else if (c == "(" && depth == 0 && substr(name, i - 8, 8) != "operator") return substr(name, 1, i - 1)
      }
      return name
    }
    # True when `name` holds a std::filesystem name other than one of its value types.
    function filesystem_operation(name,   rest, word) {
      rest = name
      while (match(rest, /std::(experimental::)?filesystem::(v1::)?(__cxx11::)?[A-Za-z_][A-Za-z_0-9]*/)) {
        word = substr(rest, RSTART, RLENGTH); sub(/.*::/, "", word)
        if (word !~ fs_value_re) return 1
        rest = substr(rest, RSTART + RLENGTH)
      }
      return 0
    }
    {
      object = $1; sub(/:.*/, "", object)
      line = $0; sub(/^[^:]*: */, "", line)
      # "value type name" for a defined symbol, "type name" for an undefined one.
      if (line ~ /^[0-9a-fA-F]+ /) { sub(/^[0-9a-fA-F]+ /, "", line); undefined = 0 } else undefined = 1
      type = substr(line, 1, 1); name = substr(line, 3)
      if (type == "U" || type == "w" || type == "v") undefined = 1
      hit = 0
      if (undefined && (name in by_name || name ~ c_families)) hit = 1
      else if (name ~ /std::|fmt::|spdlog::/) {
        decl = declared(name)
        # The tests of a file_status already read (exists(s), is_directory(s), ...) read nothing.
        if ((filesystem_operation(decl) && name !~ /\(std::filesystem::file_status\)$/) || decl ~ cxx_calls) hit = 1
      }
      if (!hit) next
      source = source_of[object]
      if ((source "\t" name) in allow) { used[source "\t" name] = 1; next }
      key = source ": " name (undefined ? "" : "  (instantiated in the object)")
      if (!(key in seen)) { seen[key] = 1; print key }
    }
    END {
      for (k in allow) if (!(k in used)) {
        split(k, f, "\t")
        printf "check-path-calls: note: %s no longer calls %s; its allowance can go\n", f[1], f[2] > "/dev/stderr"
      }
    }'
) || fail "cannot read the symbols of the objects in $build"

# Options whose value is a file name are not symbols: their names in the sources.
options=$(grep -rnwE "$curl_file_options" core/src | grep -v '^core/src/platform/fs/' || true)
[ -z "$options" ] || found+="${found:+$'\n'}$options"

if [ -n "$found" ]; then
  printf '%s\n' "$found" | sort
  echo "check-path-calls: the calls above hand a path to the system outside core/src/platform/fs;" >&2
  echo "call the boundary (core/src/platform/fs/path_calls.h, temp_files.h, read_file.h) instead." >&2
  exit 1
fi
