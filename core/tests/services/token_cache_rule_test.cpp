// Which counts go into the token cache: only those of bytes that were read, and only when the
// file's modification second had ended before the read began. Each counting route is driven
// with the cache's clock held at a fixed second, so "the same second" is exact.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "platform/store/store_registry.h"
#include "platform/task_pool/task_pool.h"
#include "services/token_service.h"
#include "services/tree_service.h"
#include "support/file_text.h"
#include "support/file_times.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/without_read_override.h"

namespace vantrel::services::cache_service {
void PrintTo(const CacheEntry& entry, std::ostream* out) {
  *out << "{" << entry.path << ", modified " << entry.modified << ", " << entry.token_count << " tokens}";
}
}  // namespace vantrel::services::cache_service

namespace vantrel::services::token_service {
namespace {

using cache_service::CacheEntry;
using cache_service::CacheMap;
using cache_service::CacheState;
using testing::LogCapture;
using testing::TempDir;

constexpr const char* kTarget = "vantrel_lib::services::token_service";
constexpr uint64_t kNow = 1'700'000'000;  // the second the cache's clock shows

uint64_t count_of(const std::string& text) { return tokenizer::for_model("gpt-4o")->count(text); }

// A data folder, a cache whose clock shows `now`, and a folder of files to count.
struct Counting {
  TempDir data;
  TempDir files;
  AppHandle app{
      std::make_shared<store::StoreRegistry>(data.path(), store::StoreRegistry::Options{std::chrono::hours(1)}),
      nullptr};
  std::atomic<uint64_t> now{kNow};
  CacheState state{CacheMap(cache_service::kCapacity),
                   [](const AppHandle& app, CacheState& state) { return cache_service::save_cache(app, state); },
                   [this] { return now.load(); }};

  std::optional<CacheEntry> entry(const std::string& path) {
    return *state.lock([&](CacheMap& map) -> std::optional<CacheEntry> {
      const CacheEntry* found = map.peek(path);
      return found ? std::optional<CacheEntry>(*found) : std::nullopt;
    });
  }
  std::string stored() const { return testing::read_text(data.path() / "cache.dat"); }
};

enum class Route { kOneFile, kBatch, kTreePass };

// The count that `route` answers for `path` (the tree pass walks the folder holding it).
uint64_t count_by(Route route, const std::string& path, Counting& counting, task_pool::TaskPool& pool) {
  switch (route) {
    case Route::kOneFile:
      return calculate_file_tokens(path, counting.app, counting.state).value();
    case Route::kBatch:
      return pool.run([&] { return calculate_tokens_for_files({path}, counting.app, counting.state); })
          .value()
          .at(path);
    case Route::kTreePass: {
      auto tree = pool.run([&] { return tree_service::get_file_tree(counting.files.str(), true); });
      for (const auto& node : *tree->at(0).children) {
        if (node.path == path) return node.token_count.value();
      }
      ADD_FAILURE() << path << " is not in the tree";
      return 0;
    }
  }
  return 0;
}

const std::string kFirst = "the first content of the file";
const std::string kSecond = "then, within the same second, something else entirely: a second content";
const std::string kBinary(
    "\x7F"
    "ELF\0\0\0\0",
    8);

uint64_t count_of_content(const std::string& content) { return content == kBinary ? 0 : count_of(content); }

// A file written, counted, then written again with the same modification time (as a second write
// within the same second has) and counted again.
TEST(TokenServiceCacheRule, OnlyCountsOfASecondThatEndedBeforeTheReadAreCached) {
  struct Case {
    const char* name;
    Route route;
    int64_t second;  // the file's modification second minus the clock's
    std::string first;
    bool cached;  // whether the first count goes into the cache
  };
  const Case cases[] = {
      {"one file, same second", Route::kOneFile, 0, kFirst, false},
      {"one file, earlier second", Route::kOneFile, -1, kFirst, true},
      {"one file, a time ahead of the clock", Route::kOneFile, 5, kFirst, false},
      {"one file, binary in the same second", Route::kOneFile, 0, kBinary, false},
      {"one file, binary of an earlier second", Route::kOneFile, -1, kBinary, true},
      {"batch, same second", Route::kBatch, 0, kFirst, false},
      {"batch, earlier second", Route::kBatch, -1, kFirst, true},
      {"batch, binary in the same second", Route::kBatch, 0, kBinary, false},
      {"batch, binary of an earlier second", Route::kBatch, -1, kBinary, true},
      {"tree pass, same second", Route::kTreePass, 0, kFirst, false},
      {"tree pass, earlier second", Route::kTreePass, -1, kFirst, false},  // the tree pass never caches
  };
  task_pool::TaskPool pool(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counting counting;
    const std::string path = counting.files.write("file.txt", c.first);
    const int64_t second = static_cast<int64_t>(kNow) + c.second;
    ASSERT_TRUE(testing::set_mtime(path, second, 250'000'000));
    LogCapture log("debug");

    EXPECT_EQ(count_by(c.route, path, counting, pool), count_of_content(c.first));
    const uint64_t first_count = count_of_content(c.first);
    if (c.cached) {
      EXPECT_EQ(counting.entry(path), (CacheEntry{path, static_cast<uint64_t>(second), first_count}));
      // Unchanged, it is answered from the cache (a binary file is read and cached again).
      EXPECT_EQ(count_by(c.route, path, counting, pool), first_count);
      counting.state.writer().flush();
      continue;
    }
    EXPECT_EQ(counting.entry(path), std::nullopt);
    if (c.route != Route::kTreePass) {
      EXPECT_TRUE(log.has("DEBUG", kTarget, path + " was modified in the second its read began. Not caching."));
    }

    // The second write of that second is counted anew, and not cached either.
    testing::write_text(path, kSecond);
    ASSERT_TRUE(testing::set_mtime(path, second, 250'000'000));
    EXPECT_EQ(count_by(c.route, path, counting, pool), count_of(kSecond));
    EXPECT_EQ(counting.entry(path), std::nullopt);

    // Once that second has ended, the next count is cached.
    counting.now = static_cast<uint64_t>(second) + 1;
    EXPECT_EQ(count_by(c.route, path, counting, pool), count_of(kSecond));
    if (c.route == Route::kTreePass) {
      EXPECT_EQ(counting.entry(path), std::nullopt);
    } else {
      EXPECT_EQ(counting.entry(path), (CacheEntry{path, static_cast<uint64_t>(second), count_of(kSecond)}));
    }
    counting.state.writer().flush();
  }
}

// A count that is not cached leaves the stored cache as it was: the entries of earlier seconds
// keep their bytes, and nothing is written for the file of the current second.
TEST(TokenServiceCacheRule, StoredEntriesOfEarlierSecondsKeepTheirBytes) {
  Counting counting;
  const std::string old = counting.files.write("old.txt", kFirst);
  const std::string fresh = counting.files.write("fresh.txt", kSecond);
  ASSERT_TRUE(testing::set_mtime(old, kNow - 1, 999'999'999));
  ASSERT_TRUE(testing::set_mtime(fresh, kNow));
  LogCapture quiet("off");
  ASSERT_TRUE(calculate_tokens_for_files({old, fresh}, counting.app, counting.state).has_value());
  counting.state.writer().flush();
  const nlohmann::json expected = {
      {"token_cache", {{old, {{"modified", kNow - 1}, {"path", old}, {"token_count", count_of(kFirst)}}}}}};
  EXPECT_EQ(counting.stored(), expected.dump(2));

  // Counting the fresh file again, alone, changes nothing and writes nothing.
  std::filesystem::remove(counting.data.path() / "cache.dat");
  EXPECT_EQ(calculate_file_tokens(fresh, counting.app, counting.state).value(), count_of(kSecond));
  EXPECT_EQ(calculate_tokens_for_files({fresh}, counting.app, counting.state).value().at(fresh), count_of(kSecond));
  counting.state.writer().flush();
  EXPECT_FALSE(std::filesystem::exists(counting.data.path() / "cache.dat"));
}

bool opens(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Whether this thread or a task of `pool` may open `path` for reading.
bool readable_here_or_in(task_pool::TaskPool& pool, const std::string& path) {
  if (opens(path)) return true;
  return pool.run([&] {
    std::vector<std::function<bool()>> probe{[&] { return opens(path); }};
    return task_pool::join_all(std::move(probe)).at(0).value_or(true);
  });
}

// A text file its reader may not open counts 0 and is not cached: made readable again with its
// time unchanged, it is counted, also by a cache that was saved and loaded again.
TEST(TokenServiceCacheRule, AFileThatCouldNotBeReadIsCountedOnceReadable) {
  // As root the permission bits alone would not stop the reads: this thread and the pool's
  // workers, started below, go without the override.
  testing::WithoutReadOverride without_override;
  task_pool::TaskPool pool(2);
  for (const Route route : {Route::kOneFile, Route::kBatch}) {
    SCOPED_TRACE(route == Route::kOneFile ? "one file" : "batch");
    Counting counting;
    const std::string path = testing::settled(counting.files.write("locked.txt", kFirst));
    const uint64_t modified = testing::mtime_secs(path);
    counting.now = modified + 10;
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    if (readable_here_or_in(pool, path)) {
      GTEST_SKIP() << "this process reads files without read permission (its pool started with the override)";
    }
    {
      LogCapture log;
      EXPECT_EQ(count_by(route, path, counting, pool), 0u);
      EXPECT_TRUE(log.has("INFO", kTarget, "Skipping binary file: " + path));
      EXPECT_TRUE(log.has("ERROR", kTarget, "Could not read " + path + ": Permission denied. Not caching."));
      counting.state.writer().flush();
    }
    EXPECT_EQ(counting.entry(path), std::nullopt);

    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);  // the permissions change; the modification time does not
    ASSERT_EQ(testing::mtime_secs(path), modified);
    LogCapture quiet("off");
    EXPECT_EQ(count_by(route, path, counting, pool), count_of(kFirst));
    EXPECT_EQ(counting.entry(path), (CacheEntry{path, modified, count_of(kFirst)}));
    counting.state.writer().flush();
  }
}

}  // namespace
}  // namespace vantrel::services::token_service
