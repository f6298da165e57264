#!/usr/bin/env bash
# Times our folder walk beside find, fdfind -u and git ls-files on the same generated tree, all
# pinned to one core, in one run, and prints files/second and the ratios.
#   core/bench/walk_compare.sh [BUILD_DIR] [TREE_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/release}
tree=${2:-/tmp/vantrel-bench-tree}
python3 "$here/make_tree.py" "$tree"

# Best of five runs of a command, in seconds.
best_of() {
  local best=999999
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best=$(echo "$end - $start" | bc -l | awk -v b="$best" '{print ($1 < b) ? $1 : b}')
  done
  echo "$best"
}

pin="taskset -c 0"
find_files=$(find "$tree" -type f | wc -l)
out=$(mktemp)
VANTREL_BENCH_TREE="$tree" $pin "$build/bin/walk_bench" --benchmark_filter='BM_Walk/' \
  --benchmark_repetitions=5 --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
# Best of the repetitions, as for the other tools.
ours=$(python3 -c '
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
best = min(runs, key=lambda b: b["real_time"])
print(best["real_time"] / 1000, int(best["files"]))' "$out")
rm -f "$out"
ours_s=${ours% *}
ours_files=${ours#* }
find_s=$(best_of $pin find "$tree" -type f)
fd_s=$(best_of $pin fdfind -u --type f . "$tree")
git_s=$(best_of $pin git -C "$tree" ls-files -o --exclude-standard)

printf '%-36s %10s %12s %10s\n' tool seconds files/s vs-ours
row() { printf '%-36s %10.4f %12.0f %10.2f\n' "$1" "$2" "$(echo "$3 / $2" | bc -l)" "$(echo "$2 / $ours_s" | bc -l)"; }
row "vantrel walk ($ours_files files kept)" "$ours_s" "$ours_files"
row "find -type f" "$find_s" "$find_files"
row "fdfind -u --type f" "$fd_s" "$find_files"
row "git ls-files -o --exclude-standard" "$git_s" "$ours_files"
echo "ours / fdfind -u: $(echo "$ours_s / $fd_s" | bc -l | cut -c1-5) (goal <= 1.2)"
echo "ours / git ls-files: $(echo "$ours_s / $git_s" | bc -l | cut -c1-5) (goal < 1)"
