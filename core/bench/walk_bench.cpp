// The folder walk over a generated repository (core/bench/make_tree.py), alone and with the
// JSON answer, for core/bench/walk_compare.sh. The tree comes from VANTREL_BENCH_TREE.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

#include "domain/file_tree_node.h"
#include "services/tree_service.h"

namespace {

// Counts files only: a node with children adds what lies below it and nothing for itself, a node
// without children adds 1 unless it is a directory. A folder holding two files and a childless
// folder gives 2 + 0 = 2.
size_t count_files(const std::vector<vantrel::domain::FileTreeNode>& nodes) {
  size_t n = 0;
  for (const auto& node : nodes) n += node.children ? count_files(*node.children) : !node.is_directory;
  return n;
}

// Only an unset variable brings the fallback path; an empty value is used as it is.
const char* tree_dir() {
  const char* dir = std::getenv("VANTREL_BENCH_TREE");
  return dir ? dir : "/tmp/vantrel-bench-tree";
}

void BM_Walk(benchmark::State& state) {
  size_t files = 0;
  for (auto _ : state) {
    auto tree = vantrel::services::tree_service::get_file_tree(tree_dir(), false);
    if (!tree) {
      // After SkipWithError the loop must be left at once, so a failed walk ends the benchmark
      // with its message.
      state.SkipWithError(tree.error().c_str());
      return;
    }
    // Runs inside the timed loop, so the measured time holds this count and the freeing of the
    // tree as well as the walk.
    files = count_files(*tree);
    benchmark::DoNotOptimize(tree);
  }
  state.counters["files"] = static_cast<double>(files);
  state.SetItemsProcessed(static_cast<int64_t>(files * state.iterations()));
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Each iteration walks and prints, without the file count of BM_Walk, so the difference between
// the two times is not exactly the cost of the JSON.
void BM_WalkAndJson(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    auto tree = vantrel::services::tree_service::get_file_tree(tree_dir(), false);
    if (!tree) {
      state.SkipWithError(tree.error().c_str());
      return;
    }
    const std::string json = vantrel::domain::to_json(*tree);
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WalkAndJson)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The tree's JSON answer alone, from a tree walked once.
void BM_TreeJson(benchmark::State& state) {
  auto tree = vantrel::services::tree_service::get_file_tree(tree_dir(), false);
  if (!tree) return state.SkipWithError(tree.error().c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    // Allocating and freeing the string is timed too, as it is for the copy in BM_CopyOfTreeJson.
    std::string json = vantrel::domain::to_json(*tree);
    bytes = json.size();
    benchmark::DoNotOptimize(json);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_TreeJson)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The reference for BM_TreeJson: as many bytes copied into a fresh buffer.
void BM_CopyOfTreeJson(benchmark::State& state) {
  auto tree = vantrel::services::tree_service::get_file_tree(tree_dir(), false);
  if (!tree) return state.SkipWithError(tree.error().c_str());
  const std::string json = vantrel::domain::to_json(*tree);
  for (auto _ : state) {
    std::string copy(json.data(), json.size());
    benchmark::DoNotOptimize(copy);
  }
  state.counters["json_bytes"] = static_cast<double>(json.size());
  state.SetBytesProcessed(static_cast<int64_t>(json.size() * state.iterations()));
}
BENCHMARK(BM_CopyOfTreeJson)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
