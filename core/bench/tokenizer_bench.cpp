// Single-thread tokenizer speed on pathological pieces (megabyte-long runs that a quadratic merge
// could not finish), and the cost of building a tokenizer. The comparison with the JavaScript
// tokenizers on real and multilingual text is core/bench/tokenizer/compare.mjs.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/tokenizer/tokenizer.h"

namespace {

using vantrel::tokenizer::for_model;

std::string make_text(int kind) {
  constexpr size_t kSize = 1 << 20;
  std::mt19937 rng(1);
  std::string s;
  switch (kind) {
    case 0: return std::string(kSize, 'a');
    case 1:
      for (size_t i = 0; i < kSize; ++i) s += static_cast<char>('a' + rng() % 26);
      return s;
    case 2: return std::string(kSize, ' ');
    case 3: return std::string(kSize, '\n');
    case 4:
      for (size_t i = 0; i < kSize; ++i) s += static_cast<char>('0' + rng() % 10);
      return s;
    default:
      while (s.size() < kSize) s += "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97";  // one CJK run
      return s;
  }
}

void BM_LongPiece(benchmark::State& state) {
  const auto tok = *for_model("gpt-4o");
  const std::string text = make_text(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tok.count(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  static const char* names[] = {"1 MB of a", "1 MB random letters", "1 MB spaces", "1 MB newlines",
                                "1 MB digits", "1 MB CJK"};
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_LongPiece)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_BuildTokenizer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(for_model("gpt-4o"));
}
BENCHMARK(BM_BuildTokenizer);

}  // namespace

BENCHMARK_MAIN();
