// Costs of the token cache: a lookup and an update under the lock (with a full map, so every new
// path drops one), and a whole save of 1000 entries through the store (JSON, temp file, fsync,
// rename).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <optional>

#include "platform/log/logger.h"
#include <spdlog/sinks/null_sink.h>
#include "platform/store/atomic_file.h"
#include "platform/store/store_registry.h"
#include "services/cache_service.h"

namespace cs = vantrel::services::cache_service;

namespace {

std::string path_of(size_t i) { return fmt::format("/home/user/project/src/module{:03}/file{:05}.ts", i % 97, i); }

void quiet_logs() { vantrel::log::init(std::string("error"), false, std::make_shared<spdlog::sinks::null_sink_mt>(), std::cerr); }

void fill(cs::CacheState& state, size_t n) {
  for (size_t i = 0; i < n; ++i) (void)cs::update_cache(path_of(i), 1, i, state);
}

void BM_CheckCacheHit(benchmark::State& bench) {
  quiet_logs();
  cs::CacheState state;
  fill(state, 1000);
  size_t i = 0;
  for (auto _ : bench) benchmark::DoNotOptimize(cs::check_cache(path_of(i++ % 1000), 1, state));
}
BENCHMARK(BM_CheckCacheHit);

void BM_UpdateCacheEvicting(benchmark::State& bench) {
  quiet_logs();
  cs::CacheState state;
  fill(state, 1000);
  size_t i = 1000;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(cs::update_cache(path_of(i), 2, i, state));
    ++i;
  }
}
BENCHMARK(BM_UpdateCacheEvicting);

void BM_SaveCache1000(benchmark::State& bench) {
  quiet_logs();
  std::string dir = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return bench.SkipWithError("mkdtemp failed");
  {
    vantrel::AppHandle app{std::make_shared<vantrel::store::StoreRegistry>(dir), nullptr};
    cs::CacheState state;
    fill(state, 1000);
    for (auto _ : bench) benchmark::DoNotOptimize(cs::save_cache(app, state));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaveCache1000)->Unit(benchmark::kMillisecond);

// The floor under a save: the atomic write alone (temp file, fsync, rename, folder fsync) of the
// bytes that a save of 1000 entries leaves in the file.
void BM_AtomicWriteOfSavedCache(benchmark::State& bench) {
  quiet_logs();
  std::string dir = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return bench.SkipWithError("mkdtemp failed");
  std::string text;
  {
    vantrel::AppHandle app{std::make_shared<vantrel::store::StoreRegistry>(dir), nullptr};
    cs::CacheState state;
    fill(state, 1000);
    (void)cs::save_cache(app, state);
    std::ifstream in(std::filesystem::path(dir) / cs::kStoreFile, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto file = std::filesystem::path(dir) / "copy.dat";
  for (auto _ : bench) benchmark::DoNotOptimize(vantrel::store::write_file_atomically(file, text));
  bench.counters["bytes"] = static_cast<double>(text.size());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AtomicWriteOfSavedCache)->Unit(benchmark::kMillisecond);

void BM_LoadCache1000(benchmark::State& bench) {
  quiet_logs();
  std::string dir = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) return bench.SkipWithError("mkdtemp failed");
  {
    vantrel::AppHandle app{std::make_shared<vantrel::store::StoreRegistry>(dir), nullptr};
    cs::CacheState state;
    fill(state, 1000);
    (void)cs::save_cache(app, state);
  }
  for (auto _ : bench) {
    // A fresh registry per run: the file is read and parsed at the first opening.
    vantrel::AppHandle app{std::make_shared<vantrel::store::StoreRegistry>(dir), nullptr};
    benchmark::DoNotOptimize(cs::load_cache(app));
    bench.PauseTiming();
    app.stores.reset();  // its exit save is not what this measures
    bench.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadCache1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
