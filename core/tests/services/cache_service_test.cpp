#include "services/cache_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/store/store_registry.h"
#include "services/cache_stored_form.h"
#include "support/app_in_dir.h"
#include "support/file_text.h"
#include "support/held_cache_writes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantrel::services::cache_service {
namespace {

using nlohmann::json;
using testing::LogCapture;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr const char* kTarget = "vantrel_lib::services::cache_service";

using testing::app_in;

std::string key(int i) { return fmt::format("/w/file{:04}.txt", i); }

size_t size(CacheState& state) { return *state.lock([](CacheMap& map) { return map.size(); }); }

TEST(CacheService, HitStaleMissWithTheirLogLines) {
  LogCapture log;
  CacheState state;
  ASSERT_TRUE(update_cache("/w/a.txt", 100, 42, state));
  EXPECT_TRUE(log.has("DEBUG", kTarget, "Updating cache for file: /w/a.txt"));

  EXPECT_EQ(*check_cache("/w/a.txt", 100, state), std::optional<uint64_t>(42));
  EXPECT_TRUE(log.has("DEBUG", kTarget, "Cache hit for file: /w/a.txt"));
  for (uint64_t other : {99u, 101u}) {  // older and newer are both stale; the entry stays
    EXPECT_EQ(*check_cache("/w/a.txt", other, state), std::nullopt);
  }
  EXPECT_TRUE(log.has("DEBUG", kTarget, "Cache stale for file: /w/a.txt"));
  EXPECT_EQ(size(state), 1u);
  EXPECT_EQ(*check_cache("/w/./a.txt", 100, state), std::nullopt);  // another spelling, another key
  EXPECT_TRUE(log.has("DEBUG", kTarget, "Cache miss for file: /w/./a.txt"));

  ASSERT_TRUE(update_cache("/w/a.txt", 101, 7, state));  // replaces, drops nothing
  EXPECT_EQ(size(state), 1u);
  EXPECT_EQ(*check_cache("/w/a.txt", 101, state), std::optional<uint64_t>(7));
}

TEST(CacheService, CapacityDropsTheLeastRecentlyUsedAndStaleLookupReorders) {
  CacheState state;
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(update_cache(key(i), 1, i, state));
  // A stale lookup of the oldest entry makes it the most recent: the second oldest goes instead.
  EXPECT_EQ(*check_cache(key(0), 2, state), std::nullopt);
  ASSERT_TRUE(update_cache("/w/new-1", 1, 1, state));
  EXPECT_EQ(size(state), 1000u);
  EXPECT_EQ(*check_cache(key(0), 1, state), std::optional<uint64_t>(0));
  EXPECT_EQ(*check_cache(key(1), 1, state), std::nullopt);
  // The 1001st distinct path drops the least recent (now key 2).
  ASSERT_TRUE(update_cache("/w/new-2", 1, 1, state));
  EXPECT_EQ(size(state), 1000u);
  EXPECT_EQ(*check_cache(key(2), 1, state), std::nullopt);
  EXPECT_EQ(*check_cache(key(3), 1, state), std::optional<uint64_t>(3));
}

TEST(CacheService, SaveWritesTheSortedFormAndLoadReadsItBack) {
  TempDir dir;
  {
    LogCapture log;
    auto app = app_in(dir.path());
    CacheState state(load_cache(app));
    EXPECT_TRUE(log.has("INFO", kTarget, "No 'token_cache' key found in store. Creating new cache."));
    EXPECT_FALSE(std::filesystem::exists(dir / "cache.dat"));  // first run: loading writes nothing

    ASSERT_TRUE(update_cache("/w/b", 20, 2, state));
    ASSERT_TRUE(update_cache("/w/a", 10, 1, state));
    ASSERT_TRUE(update_cache("/w/B", 30, 18446744073709551615ull, state));
    ASSERT_TRUE(save_cache(app, state));
    EXPECT_TRUE(log.has("INFO", kTarget, "Saving token cache..."));
    EXPECT_TRUE(log.has("DEBUG", kTarget, "Token cache saved successfully."));
    EXPECT_EQ(read_text(dir / "cache.dat"),
              "{\n  \"token_cache\": {\n"
              "    \"/w/B\": {\n      \"modified\": 30,\n      \"path\": \"/w/B\",\n      \"token_count\": 18446744073709551615\n    },\n"
              "    \"/w/a\": {\n      \"modified\": 10,\n      \"path\": \"/w/a\",\n      \"token_count\": 1\n    },\n"
              "    \"/w/b\": {\n      \"modified\": 20,\n      \"path\": \"/w/b\",\n      \"token_count\": 2\n    }\n"
              "  }\n}");

    // Save then load in the same run: the open store answers what was saved.
    auto again = load_cache(app);
    EXPECT_EQ(again.size(), 3u);
  }
  LogCapture log;
  auto app = app_in(dir.path());
  CacheState state(load_cache(app));
  EXPECT_TRUE(log.has("INFO", kTarget, "Token cache loaded successfully with 3 entries (capacity 1000)."));
  EXPECT_EQ(*check_cache("/w/B", 30, state), std::optional<uint64_t>(18446744073709551615ull));
  EXPECT_EQ(*check_cache("/w/a", 10, state), std::optional<uint64_t>(1));
}

// The stored form is written directly; it must be what the JSON library's pretty printer makes
// of the sorted value tree, also for paths that need escapes or hold multi-byte characters, and
// for an entry whose "path" differs from its key (as a loaded store can hold).
TEST(CacheService, StoredFormEqualsThePrettyPrintedTree) {
  TempDir dir;
  write_text(dir / "cache.dat", R"({"token_cache": {"/k": {"path": "/other", "modified": 4, "token_count": 5}}})");
  auto app = app_in(dir.path());
  CacheState state(load_cache(app));
  const std::vector<std::string> paths = {"/w/\"q\"", "/w/back\\slash", "/w/tab\there", "/w/é€😀", "/w/\x01", "/w/Z", "/w/a"};
  nlohmann::json tree = {{"/k", {{"modified", 4}, {"path", "/other"}, {"token_count", 5}}}};
  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_TRUE(update_cache(paths[i], 100 + i, i * 1000, state));
    tree[paths[i]] = {{"modified", 100 + i}, {"path", paths[i]}, {"token_count", i * 1000}};
  }
  ASSERT_TRUE(save_cache(app, state));
  const nlohmann::json file = {{"token_cache", tree}};
  EXPECT_EQ(read_text(dir / "cache.dat"), file.dump(2));

  // Keys of one workspace: a long shared prefix, then differences within and beyond the next
  // eight bytes, and keys that are prefixes of others.
  const std::string base = "/home/dev/workspace/src/";
  CacheState one_workspace;
  nlohmann::json sorted = nlohmann::json::object();
  for (const std::string rest : {"a", "ab", "abcdefgh", "abcdefghi", "abcdefgh0", "abcdefgg~", "b", "B", "é", "aé"}) {
    ASSERT_TRUE(update_cache(base + rest, 1, 2, one_workspace));
    sorted[base + rest] = {{"modified", 1}, {"path", base + rest}, {"token_count", 2}};
  }
  ASSERT_TRUE(save_cache(app, one_workspace));
  const nlohmann::json second = {{"token_cache", sorted}};
  EXPECT_EQ(read_text(dir / "cache.dat"), second.dump(2));
}

// The stored form alone: its text is the pretty-printed sorted tree, and the reader gives back
// every entry written, also one whose "path" differs from its key.
TEST(CacheStoredForm, WrittenValueIsThePrettyTreeAndReadsBack) {
  const std::vector<StoredEntry> entries = {{"/w/b", std::nullopt, 20, 2},
                                            {"/w/a\"q", std::nullopt, 10, 18446744073709551615ull},
                                            {"/k", "/other", 4, 5}};
  const std::string text = write_cache_value(entries).value();
  const json tree = {{"/k", {{"modified", 4}, {"path", "/other"}, {"token_count", 5}}},
                     {"/w/a\"q", {{"modified", 10}, {"path", "/w/a\"q"}, {"token_count", 18446744073709551615ull}}},
                     {"/w/b", {{"modified", 20}, {"path", "/w/b"}, {"token_count", 2}}}};
  EXPECT_EQ(text, tree.dump(2));
  const auto read = read_cache_value(json::parse(text)).value();
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], (std::pair<std::string, CacheEntry>{"/k", {"/other", 4, 5}}));
  EXPECT_EQ(read[1], (std::pair<std::string, CacheEntry>{"/w/a\"q", {"/w/a\"q", 10, 18446744073709551615ull}}));
  EXPECT_EQ(read[2], (std::pair<std::string, CacheEntry>{"/w/b", {"/w/b", 20, 2}}));
  EXPECT_EQ(write_cache_value({}).value(), "{}");
}

TEST(CacheService, EmptyCacheSavesAnEmptyObjectAndLoadsWithZeroEntries) {
  TempDir dir;
  auto app = app_in(dir.path());
  CacheState state;
  ASSERT_TRUE(save_cache(app, state));
  EXPECT_EQ(read_text(dir / "cache.dat"), "{\n  \"token_cache\": {}\n}");
  LogCapture log;
  auto fresh = app_in(dir.path());
  EXPECT_EQ(load_cache(fresh).size(), 0u);
  EXPECT_TRUE(log.has("INFO", kTarget, "Token cache loaded successfully with 0 entries (capacity 1000)."));
}

TEST(CacheService, AcceptedEntryFormsLoad) {
  TempDir dir;
  write_text(dir / "cache.dat", R"({"token_cache": {
      "/w/obj": {"path": "/w/other-text", "modified": 5, "token_count": 6, "extra": [1, {"x": null}]},
      "/w/arr": ["/w/arr", 7, 8]}})");
  auto app = app_in(dir.path());
  CacheState state(load_cache(app));
  EXPECT_EQ(size(state), 2u);
  EXPECT_EQ(*check_cache("/w/obj", 5, state), std::optional<uint64_t>(6));
  EXPECT_EQ(*check_cache("/w/arr", 7, state), std::optional<uint64_t>(8));
  // The member name is the key; the entry's own path is kept as stored.
  auto entry = state.lock([](CacheMap& map) { return *map.peek("/w/obj"); });
  EXPECT_EQ(entry->path, "/w/other-text");
}

TEST(CacheService, UnreadableValueStartsEmptyDeletesTheKeyAndSaves) {
  struct Case {
    const char* value;
    const char* error;  // the reader's description inside the log line
  } cases[] = {
      {"[]", "invalid type: sequence, expected a map"},
      {"5", "invalid type: integer `5`, expected a map"},
      {"null", "invalid type: null, expected a map"},
      {R"({"/a": {"path": "/a", "modified": 1, "token_count": 2}, "/b": {"path": "/b", "modified": 1}})",
       "missing field `token_count`"},
      {R"({"/a": {"path": "/a", "modified": -1, "token_count": 2}})", "invalid value: integer `-1`, expected u64"},
      {R"({"/a": {"path": "/a", "modified": 1.5, "token_count": 2}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"/a": {"path": "/a", "modified": 1, "token_count": 1e30}})",
       "invalid type: floating point `1e+30`, expected u64"},
      {R"({"/a": {"path": 3, "modified": 1, "token_count": 2}})", "invalid type: integer `3`, expected a string"},
      {R"({"/a": ["/a", 1]})", "invalid length 2, expected struct CacheEntry with 3 elements"},
      {R"({"/a": ["/a", 1, 2, 3]})", "invalid length 4, expected fewer elements in array"},
      {R"({"/a": "text"})", "invalid type: string \"text\", expected struct CacheEntry"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "cache.dat", fmt::format(R"({{"other": 1, "token_cache": {}}})", c.value));
    LogCapture log;
    auto app = app_in(dir.path());
    EXPECT_EQ(load_cache(app).size(), 0u) << c.value;
    EXPECT_TRUE(log.has("ERROR", kTarget, fmt::format("Corrupt/legacy cache found ({}). Starting fresh.", c.error)))
        << c.value << "\n" << log.text();
    EXPECT_EQ(json::parse(read_text(dir / "cache.dat")), json({{"other", 1}})) << c.value;
  }
}

TEST(CacheService, FileThatIsNotJsonLoadsAsAbsentKeyAndWritesNothing) {
  // Not JSON, and a 200 KB file nested 100000 levels deep under the cache's own key.
  for (const std::string& file : {std::string("\x01garbage{"),
                                 R"({"token_cache": )" + std::string(100000, '[') + std::string(100000, ']') + "}"}) {
    TempDir dir;
    write_text(dir / "cache.dat", file);
    LogCapture log;
    auto app = app_in(dir.path());
    EXPECT_EQ(load_cache(app).size(), 0u);
    EXPECT_TRUE(log.has("INFO", kTarget, "No 'token_cache' key found in store. Creating new cache."));
    EXPECT_EQ(read_text(dir / "cache.dat"), file);
  }
}

TEST(CacheService, MoreThanCapacityStoredLoadsExactly1000) {
  TempDir dir;
  json entries = json::object();
  for (int i = 0; i < 1500; ++i) entries[key(i)] = {{"path", key(i)}, {"modified", i}, {"token_count", i}};
  write_text(dir / "cache.dat", json{{"token_cache", entries}}.dump());
  LogCapture log;
  auto app = app_in(dir.path());
  auto map = load_cache(app);
  EXPECT_EQ(map.size(), 1000u);
  EXPECT_EQ(map.capacity(), 1000u);
  EXPECT_TRUE(log.has("INFO", kTarget, "Token cache loaded successfully with 1000 entries (capacity 1000)."));
}

TEST(CacheService, ClearEmptiesMemoryAndTheStoredKey) {
  TempDir dir;
  auto app = app_in(dir.path());
  CacheState state;
  ASSERT_TRUE(update_cache("/w/a", 1, 1, state));
  ASSERT_TRUE(save_cache(app, state));
  {
    LogCapture log;
    ASSERT_TRUE(clear_cache_internal(app, state));
    EXPECT_EQ(size(state), 0u);
    EXPECT_TRUE(log.has("INFO", kTarget, "Clearing token cache..."));
    EXPECT_TRUE(log.has("INFO", kTarget, "In-memory cache cleared."));
    EXPECT_TRUE(log.has("INFO", kTarget, "Persisted cache key 'token_cache' cleared."));
    EXPECT_EQ(read_text(dir / "cache.dat"), "{}");
  }
  std::filesystem::remove(dir / "cache.dat");
  LogCapture log;
  ASSERT_TRUE(clear_cache_internal(app, state));
  EXPECT_TRUE(log.has("INFO", kTarget, "No persisted cache key 'token_cache' found to clear."));
  EXPECT_FALSE(std::filesystem::exists(dir / "cache.dat"));  // nothing written
}

// A write requested before a clear never puts the cleared entries back: the clear waits for it.
TEST(CacheService, ClearWaitsForTheWritesRequestedBefore) {
  TempDir dir;
  auto app = app_in(dir.path());
  testing::HeldCacheWrites held;
  CacheState state(CacheMap(kCapacity), held.write());
  testing::HeldCacheWrites::ReleaseAtEnd release_at_end{held};
  ASSERT_TRUE(update_cache("/w/a", 1, 1, state));
  save_cache_later(app, state, nullptr);
  std::thread clear([&] { EXPECT_TRUE(clear_cache_internal(app, state)); });
  held.release();
  clear.join();
  state.writer().flush();
  EXPECT_EQ(read_text(dir / "cache.dat"), "{}");
}

// During a burst of requests a write waits out the spacing after the one before it, and joins
// every request made meanwhile; flush() and stop() start it at once (an hour's spacing here).
TEST(CacheWriter, AWriteAfterAnotherWaitsOutTheSpacingUnlessFlushedOrStopped) {
  std::atomic<int> writes{0};
  auto writer = std::make_shared<CacheWriter>(
      [&](const AppHandle&) -> std::expected<void, std::string> {
        ++writes;
        return {};
      },
      std::chrono::hours(1));
  const AppHandle app{};
  writer->request(app, nullptr);  // the first write has nothing to wait for
  for (int i = 0; i < 1000 && writes == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(writes, 1);

  writer->request(app, nullptr);
  writer->request(app, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(writes, 1);
  writer->flush();
  EXPECT_EQ(writes, 2);

  writer->request(app, nullptr);
  writer->stop();
  EXPECT_EQ(writes, 3);
}

// While it lives, threads started with the default attributes cannot be created: their stack
// would be larger than the address space.
class ThreadsCannotStart {
 public:
  ThreadsCannotStart() {
    ::pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    ::pthread_attr_init(&huge);
    ::pthread_attr_setstacksize(&huge, size_t{1} << 46);
    ::pthread_setattr_default_np(&huge);
    ::pthread_attr_destroy(&huge);
  }
  ~ThreadsCannotStart() {
    ::pthread_setattr_default_np(&saved_);
    ::pthread_attr_destroy(&saved_);
  }

 private:
  pthread_attr_t saved_;
};

// A writer whose thread cannot be started tells the request so and queues nothing: flush()
// does not wait for a write that no thread would ever do, and the next request starts the thread.
TEST(CacheWriter, AThreadThatCannotStartFailsItsRequestAndFlushDoesNotWait) {
  std::atomic<int> writes{0};
  auto writer = std::make_shared<CacheWriter>([&](const AppHandle&) -> std::expected<void, std::string> {
    ++writes;
    return {};
  });
  std::vector<std::string> failures;
  {
    ThreadsCannotStart no_threads;
    try {
      std::thread([] {}).join();
      GTEST_SKIP() << "threads still start here (a runtime that sets its own stack size)";
    } catch (const std::system_error&) {
    }
    writer->request(AppHandle{}, [&](const std::string& error) { failures.push_back(error); });
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind("Failed to start the cache writer thread: ", 0), 0u) << failures[0];
  writer->flush();
  EXPECT_EQ(writes, 0);

  writer->request(AppHandle{}, [&](const std::string& error) { failures.push_back(error); });
  writer->flush();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(failures.size(), 1u);
}

TEST(CacheService, StoreFailuresGiveTheirTexts) {
  TempDir dir;
  std::filesystem::create_directory(dir / "cache.dat");  // a folder where the file should be
  LogCapture log;
  auto app = app_in(dir.path());
  CacheState state(load_cache(app));
  EXPECT_TRUE(log.has("INFO", kTarget, "No 'token_cache' key found in store. Creating new cache."));
  ASSERT_TRUE(update_cache("/w/a", 1, 1, state));

  auto saved = save_cache(app, state);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().rfind("Failed to save cache store: Io { operation: \"replace store file\"", 0), 0u)
      << saved.error();

  ASSERT_TRUE(clear_cache_internal(app, state));  // store failures never fail clearing
  EXPECT_NE(log.text().find("ERROR " + std::string(kTarget) + ": Failed to save store after deleting cache key: Io {"),
            std::string::npos)
      << log.text();

  // Without a store facility, opening fails: load logs and starts empty, save and clear answer.
  AppHandle none{};
  EXPECT_EQ(load_cache(none).size(), 0u);
  EXPECT_TRUE(log.has("ERROR", kTarget,
                      "Failed to access store file (cache.dat): no key-value store facility is registered. "
                      "Creating new cache."));
  EXPECT_EQ(save_cache(none, state).error(),
            "Failed to get store handle for saving: no key-value store facility is registered");
  EXPECT_TRUE(clear_cache_internal(none, state));
  EXPECT_TRUE(log.has("ERROR", kTarget,
                      "Failed to access store file (cache.dat) for clearing: no key-value store facility is "
                      "registered. In-memory cache was still cleared."));

  // A path that is not UTF-8 cannot be stored: the save refuses it and the file stays writable.
  auto good = app_in(dir / "other");
  ASSERT_TRUE(update_cache(std::string("/w/\xff"), 1, 1, state));
  EXPECT_EQ(save_cache(good, state).error().rfind("Failed to serialize cache: ", 0), 0u);
}

TEST(CacheService, PoisonedLockGivesEachOperationsText) {
  TempDir dir;
  auto app = app_in(dir.path());
  CacheState state;
  EXPECT_THROW((void)state.lock([](CacheMap&) { throw std::runtime_error("holder died"); }), std::runtime_error);
  EXPECT_TRUE(state.poisoned());
  EXPECT_EQ(check_cache("/a", 1, state).error(), "Failed to lock cache mutex");
  EXPECT_EQ(update_cache("/a", 1, 1, state).error(), "Failed to lock cache mutex");
  EXPECT_EQ(save_cache(app, state).error(), "Failed to lock cache mutex for saving");
  EXPECT_EQ(clear_cache_internal(app, state).error(), "Failed to lock cache mutex for clearing");
  EXPECT_FALSE(std::filesystem::exists(dir / "cache.dat"));
}

TEST(CacheService, ModifiedSecondsFromMetadata) {
  TempDir dir;
  const auto file = dir / "f.txt";
  write_text(file, "x");
  struct Case {
    timespec time;
    std::string expected;  // "=N" for a value, else the start of the error
  } cases[] = {
      {{12, 900000000}, "=12"},
      {{0, 0}, "=0"},
      {{1700000000, 999999999}, "=1700000000"},
      {{-1, 500000000}, "System time error: "},
      {{-86400, 0}, "System time error: "},
  };
  for (const auto& c : cases) {
    const timespec times[2] = {c.time, c.time};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    auto got = get_current_modified_secs(file);
    if (c.expected[0] == '=') {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(std::to_string(*got), c.expected.substr(1));
    } else {
      ASSERT_FALSE(got) << c.time.tv_sec;
      EXPECT_EQ(got.error().rfind(c.expected, 0), 0u) << got.error();
    }
  }
  // A symbolic link is followed.
  const timespec times[2] = {{77, 0}, {77, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  std::filesystem::create_symlink(file, dir / "link");
  EXPECT_EQ(*get_current_modified_secs(dir / "link"), 77u);

  EXPECT_EQ(get_current_modified_secs(dir / "missing").error(),
            "Failed to get metadata: No such file or directory");
  EXPECT_EQ(get_current_modified_secs(std::string("/tmp/a\0b", 8)).error().rfind("Failed to get metadata: ", 0), 0u);
}

// 16 threads look up, update, save and clear together; run under ThreadSanitizer by make test-tsan.
TEST(CacheService, SixteenThreadsTogether) {
  TempDir dir;
  LogCapture quiet("off");
  auto app = AppHandle{std::make_shared<store::StoreRegistry>(dir.path(), store::StoreRegistry::Options{std::chrono::milliseconds(5)}),
                       nullptr};
  CacheState state(load_cache(app));
  std::atomic<bool> stop{false};
  std::atomic<long> operations{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      uint32_t seed = 7919u * (t + 1);
      while (!stop.load(std::memory_order_relaxed)) {
        seed = seed * 1664525u + 1013904223u;
        const std::string path = key(static_cast<int>((seed >> 8) % 1500));
        const uint32_t pick = (seed >> 20) % 100;
        if (pick < 50) {
          EXPECT_TRUE(check_cache(path, 1, state));
        } else if (pick < 90) {
          EXPECT_TRUE(update_cache(path, 1, seed, state));
        } else if (pick < 98) {
          EXPECT_TRUE(save_cache(app, state));
        } else {
          EXPECT_TRUE(clear_cache_internal(app, state));
        }
        operations.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_GT(operations.load(), 16);
  EXPECT_LE(size(state), 1000u);

  ASSERT_TRUE(save_cache(app, state));
  const json content = json::parse(read_text(dir / "cache.dat"), nullptr, false);
  ASSERT_FALSE(content.is_discarded());
  auto entries = read_cache_value(content["token_cache"]);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(entries->size(), size(state));
}

}  // namespace
}  // namespace vantrel::services::cache_service
