// The main thread's cost of taking in one page call, "calculate_tokens_for_files" with `n`
// paths: reading the call's envelope, "cmd" and the argument text, without building its values
// (what the window and the harness do) against parsing the whole message into values and
// printing the arguments again (the reference: a call's text read as a value tree).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/call_envelope.h"

namespace {

std::string message_with_paths(int64_t n) {
  nlohmann::json paths = nlohmann::json::array();
  for (int64_t i = 0; i < n; ++i) paths.push_back(fmt::format("/home/user/project/src/module{:03}/file{:05}.ts", i % 97, i));
  return nlohmann::json{{"cmd", "calculate_tokens_for_files"}, {"args", {{"filePaths", paths}}}}.dump();
}

void BM_CallEnvelope(benchmark::State& bench) {
  const std::string message = message_with_paths(bench.range(0));
  for (auto _ : bench) {
    auto call = vantrel::commands::read_call_envelope(message);
    benchmark::DoNotOptimize(call);
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * message.size()));
}
BENCHMARK(BM_CallEnvelope)->Arg(25)->Arg(20000);

void BM_CallParseAndPrint(benchmark::State& bench) {
  const std::string message = message_with_paths(bench.range(0));
  for (auto _ : bench) {
    auto value = nlohmann::json::parse(message, nullptr, false);
    std::string args = value["args"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    benchmark::DoNotOptimize(args);
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations() * message.size()));
}
BENCHMARK(BM_CallParseAndPrint)->Arg(25)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
