// Seeded random calls into the dispatcher: arbitrary names and argument payloads (deep
// nesting, long strings, invalid UTF-8, out-of-range numbers, bytes that are not JSON). Every
// call must answer exactly once, with valid JSON, and nothing may crash (run under the
// sanitizers in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <random>

#include "commands/command_table.h"
#include "support/command_harness.h"

namespace vantrel::commands {
namespace {

// Draws names and payloads from one random generator, so each pick moves the state used by all
// later ones: adding or reordering picks changes the calls that follow for a given seed.
class PayloadMaker {
 public:
  explicit PayloadMaker(uint32_t seed) : rng_(seed) {}

  std::string name() {
    static const char* kNames[] = {"open_workspace", "close_workspace", "get_file_tree", "calculate_file_tokens",
                                   "calculate_tokens_for_files", "copy_files_with_tree_to_clipboard",
                                   "get_application_settings", "update_application_settings", "clear_cache",
                                   "start_watching_command", "stop_watching_command"};
    std::string n = kNames[pick(11)];
    // Cases 0 to 3 of the six spoil the name, so about a third of the calls keep an exact one and
    // reach a real command.
    switch (pick(6)) {
      case 0: n.pop_back(); break;
      case 1: n += ' '; break;
      case 2: n[0] = static_cast<char>(std::toupper(n[0])); break;
      case 3: n = raw_bytes(pick(20)); break;
      default: break;
    }
    return n;
  }

  std::string payload() {
    switch (pick(8)) {
      case 0: return raw_bytes(pick(200));
      case 1: return std::string(pick(100000) + 1, '[');
      // This is valid JSON of up to 300000 levels. At 11 bytes to open a level and 1 to close it,
      // that is about 3.6 MB, and a parser that recurses once per level could exhaust the stack.
      case 2: return deep_object(1 + pick(300000));
      default: return object(3);
    }
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, since 0 - 1 wraps to the largest size_t.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string raw_bytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(pick(256)));
    return s;
  }

  // A JSON string literal that never names a real path (no leading '/' or '.'), sometimes
  // with bytes that are not UTF-8, sometimes long.
  std::string text() {
    std::string body = "zz";  // never a real path
    const size_t length = pick(4) == 0 ? pick(1 << 16) : pick(12);
    for (size_t i = 0; i < length; ++i) {
      // The bytes are 0x80 to 0xFF or a to z, so no quote or backslash can end the literal early,
      // while the high bytes seldom form valid UTF-8.
      const char c = static_cast<char>(pick(4) == 0 ? 0x80 + pick(128) : 'a' + pick(26));
      body.push_back(c);
    }
    return "\"" + body + "\"";
  }

  std::string value(int depth) {
    // At depth 0 only the six scalar cases remain, which ends the recursion. Above it, 7 and 8
    // both fall to default, so objects come up twice as often as arrays.
    switch (pick(depth > 0 ? 9 : 6)) {
      case 0: return "null";
      case 1: return pick(2) ? "true" : "false";
      case 2: return "-1e999999";
      case 3: return "184467440737095516160000";
      case 4: return "3.5";
      case 5: return text();
      case 6: {
        std::string a = "[";
        for (size_t i = 0, n = pick(4); i < n; ++i) a += (i ? "," : "") + value(depth - 1);
        return a + "]";
      }
      default: return object(depth - 1);
    }
  }

  std::string object(int depth) {
    static const char* kKeys[] = {"dirPath", "filePath", "filePaths", "selectedFilePaths", "treeOption",
                                  "withTokens", "settings", "schemaVersion", "appVersion", "cacheState"};
    std::string o = "{";
    for (size_t i = 0, n = pick(6); i < n; ++i) {
      o += (i ? "," : "");
      o += "\"" + std::string(kKeys[pick(10)]) + "\":" + value(depth);
    }
    return o + "}";
  }

  std::string deep_object(size_t levels) {
    std::string s;
    for (size_t i = 0; i < levels; ++i) s += "{\"dirPath\":";
    s += "1";
    for (size_t i = 0; i < levels; ++i) s += "}";
    return s;
  }

  std::mt19937 rng_;
};

TEST(DispatchFuzz, EveryCallAnswersOnceWithValidJson) {
  testing::CommandHarness harness(4);
  PayloadMaker maker(20261217);
  constexpr int kCalls = 1500;
  std::mutex mutex;
  std::condition_variable cv;
  int answered = 0;
  std::atomic<int> bad{0};
  for (int i = 0; i < kCalls; ++i) {
    // Each call has its own counter, shared with its callback because the reply may come after
    // this loop turn has ended.
    auto count = std::make_shared<std::atomic<int>>(0);
    dispatch_command(harness.context(), maker.name(), maker.payload(), [&, count](CommandAnswer answer) {
      if (++*count != 1) ++bad;
      // accept also rejects invalid UTF-8, so random bytes from a name may not be echoed unchanged
      // in a not-found message.
      if (!nlohmann::json::accept(answer.json)) ++bad;
      std::lock_guard lock(mutex);
      ++answered;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(3), [&] { return answered == kCalls; })) << answered;
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vantrel::commands
