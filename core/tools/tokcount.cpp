// vantrel_tokcount: counts o200k_base tokens with the program's own tokenizer, for the
// differential tests and the speed comparison against the JavaScript tokenizers.
//
//   vantrel_tokcount --jsonl FILE   each line of FILE is a JSON string; prints one line per
//                                   string: the token count and a checksum of the ids (FNV-1a,
//                                   32 bits, over the ids as 32-bit little-endian words)
//   vantrel_tokcount --ids FILE     the same, printing the token ids separated by spaces
//   vantrel_tokcount --bench FILE [REPEAT]
//                                   reads FILE (a JSON array of strings), counts every string
//                                   REPEAT times (default 3) on one thread and prints
//                                   {"tokens": n, "bytes": b, "seconds": best run}
//   vantrel_tokcount --build-time   prints the time one for_model("gpt-4o") takes, in ns
//   vantrel_tokcount --rss          prints the table's size and the resident memory it adds once
//                                   every page of it has been read

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tokenizer/rank_table.h"
#include "platform/tokenizer/tokenizer.h"

namespace {

std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

int usage() {
  std::cerr << "usage: vantrel_tokcount --jsonl FILE | --ids FILE | --bench FILE [REPEAT] | --build-time\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (mode == "--build-time") {
    constexpr int kRuns = 10000;
    auto t0 = std::chrono::steady_clock::now();
    std::size_t ok = 0;
    for (int i = 0; i < kRuns; ++i) ok += vantrel::tokenizer::for_model("gpt-4o").has_value();
    auto t1 = std::chrono::steady_clock::now();
    std::printf("%.1f\n", std::chrono::duration<double, std::nano>(t1 - t0).count() / kRuns);
    return ok == kRuns ? 0 : 1;
  }
  if (mode == "--rss") {
    const std::size_t before = resident_bytes();
    const auto blob = vantrel::tokenizer::RankTable::o200k_base().blob();
    volatile unsigned sum = 0;
    for (std::size_t i = 0; i < blob.size(); i += 4096) sum = sum + blob[i];
    const std::size_t after = resident_bytes();
    std::printf("{\"table_bytes\": %zu, \"rss_before\": %zu, \"rss_after\": %zu, \"rss_delta_bytes\": %zu}\n",
                blob.size(), before, after, after - before);
    return 0;
  }
  if (argc < 3) return usage();
  auto tok = vantrel::tokenizer::for_model("gpt-4o");
  if (!tok) {
    std::cerr << tok.error() << "\n";
    return 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 1;
  }
  if (mode == "--jsonl" || mode == "--ids") {
    std::string line, out;
    while (std::getline(in, line)) {
      const auto text = nlohmann::json::parse(line).get<std::string>();
      if (mode == "--jsonl") {
        const auto ids = tok->encode(text);
        const std::size_t count = tok->count(text);
        std::uint32_t h = 2166136261u;
        for (auto id : ids)
          for (int k = 0; k < 4; ++k) h = (h ^ ((id >> (8 * k)) & 0xFF)) * 16777619u;
        // A count that disagrees with the ids would be a fault of its own: report it as such.
        out += std::to_string(count == ids.size() ? count : static_cast<std::size_t>(-1));
        out += ' ';
        out += std::to_string(h);
      } else {
        bool first = true;
        for (auto id : tok->encode(text)) {
          if (!first) out += ' ';
          out += std::to_string(id);
          first = false;
        }
      }
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (mode == "--bench") {
    const int repeat = argc > 3 ? std::stoi(argv[3]) : 3;
    std::ostringstream ss;
    ss << in.rdbuf();
    const auto docs = nlohmann::json::parse(ss.str()).get<std::vector<std::string>>();
    std::size_t bytes = 0;
    for (const auto& d : docs) bytes += d.size();
    double best = 1e300;
    std::size_t tokens = 0;
    for (int r = 0; r < repeat; ++r) {
      auto t0 = std::chrono::steady_clock::now();
      std::size_t total = 0;
      for (const auto& d : docs) total += tok->count(d);
      auto t1 = std::chrono::steady_clock::now();
      best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
      tokens = total;
    }
    std::printf("{\"tokens\": %zu, \"bytes\": %zu, \"seconds\": %.6f}\n", tokens, bytes, best);
    return 0;
  }
  return usage();
}
