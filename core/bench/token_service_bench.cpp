// Scaling of token counting with threads: a batch of 25 files (the page's batch size) through
// calculate_tokens_for_files with an empty cache, and a tree request with token counts over a
// folder of ~10 000 files, each on task pools of 1, 2 and all cores. Files are real source text
// (C++ headers of the machine) copied into a temporary folder once per run.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "platform/log/logger.h"
#include "platform/store/store_registry.h"
#include "platform/task_pool/task_pool.h"
#include "services/cache_service.h"
#include "services/token_service.h"
#include "services/tree_service.h"

namespace fs = std::filesystem;
namespace ts = vantrel::services::token_service;

namespace {

struct Corpus {
  fs::path root;
  std::vector<std::string> batch;  // 25 files
  fs::path tree;                   // ~10 000 files
  size_t batch_bytes = 0, tree_bytes = 0, tree_files = 0;

  Corpus() {
    vantrel::log::init(std::string("error"), false, std::make_shared<spdlog::sinks::null_sink_mt>(), std::cerr);
    std::string pattern = (fs::temp_directory_path() / "vantrel-tokbench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    std::vector<std::string> texts;
    for (const auto& e : fs::recursive_directory_iterator("/usr/include/c++", fs::directory_options::skip_permission_denied)) {
      if (!e.is_regular_file() || e.file_size() < 4096) continue;
      std::ifstream in(e.path(), std::ios::binary);
      texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::sort(texts.begin(), texts.end());
    if (texts.empty()) texts.push_back(std::string(20000, 'x'));
    // Dated a minute back: a file modified in the second its count began is not cached, and the
    // benchmarks measure counts that are.
    auto write = [](const fs::path& p, const std::string& text) {
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << text;
      fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(1));
    };
    // The batch: the 25 largest headers (tens of KB each), so counting outweighs the cache save.
    std::vector<const std::string*> largest;
    for (const auto& t : texts) largest.push_back(&t);
    std::sort(largest.begin(), largest.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
    for (size_t i = 0; i < 25; ++i) {
      const std::string& text = *largest[i % largest.size()];
      batch.push_back((root / "batch" / ("f" + std::to_string(i) + ".h")).string());
      write(batch.back(), text);
      batch_bytes += text.size();
    }
    // Files of up to 12 KB each, 100 folders of 100.
    tree = root / "tree";
    for (size_t i = 0; i < 10000; ++i) {
      const std::string& text = texts[i % texts.size()];
      const std::string part = text.substr(0, std::min<size_t>(text.size(), 2000 + (i * 37) % 10000));
      write(tree / ("d" + std::to_string(i / 100)) / ("f" + std::to_string(i) + ".h"), part);
      tree_bytes += part.size();
      ++tree_files;
    }
  }
  ~Corpus() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

int threads_of(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<int>(state.range(0)) : static_cast<int>(std::thread::hardware_concurrency());
}

// Stores in `data` whose auto-save never comes within a run.
vantrel::AppHandle app_in(const fs::path& data) {
  return {std::make_shared<vantrel::store::StoreRegistry>(
              data, vantrel::store::StoreRegistry::Options{std::chrono::hours(1)}),
          nullptr};
}

void BM_CalculateTokensForFiles25(benchmark::State& state) {
  Corpus& c = corpus();
  vantrel::task_pool::TaskPool pool(threads_of(state));
  const vantrel::AppHandle app = app_in(c.root / ("data" + std::to_string(state.range(0))));
  for (auto _ : state) {
    vantrel::services::cache_service::CacheState cache;  // empty: every file is counted
    auto counts = pool.run([&] { return ts::calculate_tokens_for_files(c.batch, app, cache); });
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.batch_bytes));
  state.SetLabel(std::to_string(threads_of(state)) + " threads");
}
BENCHMARK(BM_CalculateTokensForFiles25)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same batch answered wholly from the cache: the binary tests, the time lookups and the
// cache lookups alone.
void BM_CalculateTokensForFiles25Cached(benchmark::State& state) {
  Corpus& c = corpus();
  vantrel::task_pool::TaskPool pool(threads_of(state));
  const vantrel::AppHandle app = app_in(c.root / ("cached" + std::to_string(state.range(0))));
  vantrel::services::cache_service::CacheState cache;
  (void)pool.run([&] { return ts::calculate_tokens_for_files(c.batch, app, cache); });
  for (auto _ : state) {
    auto counts = pool.run([&] { return ts::calculate_tokens_for_files(c.batch, app, cache); });
    benchmark::DoNotOptimize(counts);
  }
  state.SetLabel(std::to_string(threads_of(state)) + " threads");
}
BENCHMARK(BM_CalculateTokensForFiles25Cached)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same 25 files through the tree pass's per-file tasks alone (read, binary test, count),
// without the cache and its save (an fsync whose cost depends on the disk, not on threads).
void BM_CountTasksOnly25(benchmark::State& state) {
  Corpus& c = corpus();
  vantrel::task_pool::TaskPool pool(threads_of(state));
  std::vector<vantrel::domain::FileTreeNode> nodes;
  for (const auto& p : c.batch) nodes.push_back(vantrel::domain::FileTreeNode{.name = p, .path = p});
  for (auto _ : state) {
    pool.run([&] {
      ts::fill_tokens_in_tree(nodes, std::make_shared<const vantrel::tokenizer::Tokenizer>(
                                         *vantrel::tokenizer::for_model("gpt-4o")));
    });
    benchmark::DoNotOptimize(nodes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.batch_bytes));
  state.SetLabel(std::to_string(threads_of(state)) + " threads");
}
BENCHMARK(BM_CountTasksOnly25)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeWithTokens10k(benchmark::State& state) {
  Corpus& c = corpus();
  vantrel::task_pool::TaskPool pool(threads_of(state));
  for (auto _ : state) {
    auto tree = pool.run([&] { return vantrel::services::tree_service::get_file_tree(c.tree.string(), true); });
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.tree_bytes));
  state.counters["files"] = static_cast<double>(c.tree_files);
  state.SetLabel(std::to_string(threads_of(state)) + " threads");
}
BENCHMARK(BM_TreeWithTokens10k)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
