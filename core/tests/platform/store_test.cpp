#include "platform/store/store_registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/fs/temp_files.h"
#include "platform/json/json_bounded.h"
#include "platform/store/data_dir.h"
#include "support/log_capture.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace vantrel::store {
namespace {

using testing::LogCapture;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
using nlohmann::json;

std::shared_ptr<Store> open_ok(StoreRegistry& registry, const std::string& name) {
  auto opened = registry.open(name);
  EXPECT_TRUE(opened) << opened.error().describe();
  return opened ? *opened : nullptr;
}

// Leftover temporary files of the atomic save.
int temp_files(const std::filesystem::path& dir) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  }
  return n;
}

TEST(StoreRegistry, OneStorePerNameReadOnlyAtFirstOpen) {
  TempDir dir;
  write_text(dir / "a.json", R"({"k": 1})");
  StoreRegistry registry(dir.path());
  auto first = open_ok(registry, "a.json");
  EXPECT_EQ(first->get("k"), json(1));

  write_text(dir / "a.json", R"({"k": 2})");  // a change on disk during the run is not seen
  auto again = open_ok(registry, "a.json");
  EXPECT_EQ(again.get(), first.get());
  EXPECT_EQ(again->get("k"), json(1));
}

TEST(StoreRegistry, GetSetRemoveHasAndExactFileForm) {
  TempDir dir;
  StoreRegistry registry(dir.path());
  auto store = open_ok(registry, "s.dat");
  EXPECT_FALSE(store->has("x"));
  EXPECT_EQ(store->get("x"), std::nullopt);

  store->set("b", json{{"z", 1}, {"a", "é"}});
  store->set("a", json::array({1, 2}));
  store->set("c", json::object());
  auto copy = store->get("b");
  (*copy)["z"] = 99;  // get answers a copy
  EXPECT_EQ(store->get("b")->at("z"), 1);
  EXPECT_TRUE(store->remove("c"));
  EXPECT_FALSE(store->remove("c"));
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "b"}));

  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(dir / "s.dat"),
            "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {\n    \"a\": \"é\",\n    \"z\": 1\n  }\n}");
  EXPECT_EQ(temp_files(dir.path()), 0);
  EXPECT_FALSE(store->has_unsaved_changes());
}

// A value set in its written form (as dump(2) writes it alone) reads back as that value, and
// the file is byte for byte what the library's pretty printer writes for the same content,
// beside values set as trees.
TEST(StoreRegistry, FormattedValueIsWrittenAsTheTreeWouldBe) {
  TempDir dir;
  StoreRegistry registry(dir.path());
  auto store = open_ok(registry, "s.dat");
  const json value = {{"/p\"q", {{"modified", 1}, {"path", "/p\"q"}, {"token_count", 2}}}, {"é", json::array({1})}};
  store->set("m", json{{"z", json::object()}, {"a", "x"}});
  store->set("a", 1);
  store->set_formatted("b", value.dump(2));  // as the value alone: the store indents it
  store->set_formatted("z", "{}");
  EXPECT_EQ(store->get("b"), value);
  EXPECT_TRUE(store->has("b"));
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "b", "m", "z"}));
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(dir / "s.dat"), store->snapshot().dump(2));
  EXPECT_EQ(store->snapshot().at("b"), value);

  store->set("b", 5);  // a tree value replaces the formatted one, and the other way round
  store->set_formatted("a", "[]");
  EXPECT_TRUE(store->remove("z"));
  ASSERT_TRUE(store->save());
  EXPECT_EQ(read_text(dir / "s.dat"), "{\n  \"a\": [],\n  \"b\": 5,\n  \"m\": {\n    \"a\": \"x\",\n    \"z\": {}\n  }\n}");
}

TEST(StoreRegistry, UnusableFilesOpenEmptyAndOpeningWritesNothing) {
  TempDir dir;
  write_text(dir / "garbage.dat", "{not json");
  write_text(dir / "array.dat", "[1, 2]");
  write_text(dir / "empty.dat", "");
  std::filesystem::create_directory(dir / "folder.dat");
  std::filesystem::create_symlink("loop.dat", dir / "loop.dat");  // ELOOP: unreadable even for root
  mkfifo((dir / "fifo.dat").c_str(), 0600);                         // must not block the open
  StoreRegistry registry(dir.path() / "data");  // does not exist yet
  for (const char* name : {"missing.dat"}) EXPECT_TRUE(open_ok(registry, name)->keys().empty()) << name;
  StoreRegistry in_dir(dir.path());
  for (const char* name : {"garbage.dat", "array.dat", "empty.dat", "folder.dat", "loop.dat", "fifo.dat"}) {
    EXPECT_TRUE(open_ok(in_dir, name)->keys().empty()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
  EXPECT_EQ(read_text(dir / "garbage.dat"), "{not json");

  if (geteuid() != 0) {  // permission bits do not stop root from reading
    write_text(dir / "secret.dat", R"({"k": 1})");
    std::filesystem::permissions(dir / "secret.dat", std::filesystem::perms::none);
    EXPECT_TRUE(open_ok(in_dir, "secret.dat")->keys().empty());
  }
}

// `levels` arrays, one inside the other, around `inner`.
std::string nested(size_t levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(StoreRegistry, FileNestedDeeperThanTheLimitOpensEmptyAndExitWritesItSmaller) {
  TempDir dir;
  // The whole file counts: the object itself is the first level.
  const std::string at_limit = R"({"k": )" + nested(::vantrel::json::kMaxNesting - 1) + "}";
  const std::string past_limit = R"({"k": )" + nested(::vantrel::json::kMaxNesting) + "}";
  const std::string deep = R"({"keep": 1, "other": )" + nested(100000, R"("a [ { string")") + "}";
  write_text(dir / "at.dat", at_limit);
  write_text(dir / "past.dat", past_limit);
  write_text(dir / "deep.dat", deep);
  {
    LogCapture log;
    StoreRegistry registry(dir.path(), {std::chrono::hours(1)});
    EXPECT_EQ(open_ok(registry, "at.dat")->keys(), std::vector<std::string>{"k"});
    EXPECT_TRUE(open_ok(registry, "past.dat")->keys().empty());
    EXPECT_TRUE(open_ok(registry, "deep.dat")->keys().empty());
    EXPECT_TRUE(log.has("WARN", "vantrel_lib::platform::store",
                        "Store file " + (dir.path() / "deep.dat").string() + " is nested deeper than 256 levels. Opening it empty."))
        << log.text();
    EXPECT_EQ(read_text(dir / "deep.dat"), deep);  // opening writes nothing
    EXPECT_TRUE(registry.save_all().empty());
  }
  EXPECT_EQ(json::parse(read_text(dir / "at.dat")), json::parse(at_limit));
  EXPECT_EQ(read_text(dir / "past.dat"), "{}");
  EXPECT_EQ(read_text(dir / "deep.dat"), "{}");
}

TEST(StoreRegistry, RefusesNamesThatAreNotPlainFileNames) {
  TempDir dir;
  StoreRegistry registry(dir.path() / "data");
  for (std::string name : std::vector<std::string>{"", ".", "..", "../x.dat", "a/b.dat", "/etc/passwd", "a\\b.dat", "sub/"}) {
    auto opened = registry.open(name);
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(opened.error().kind, StoreError::Kind::kInvalidName) << name;
    EXPECT_NE(opened.error().describe().find("invalid store name"), std::string::npos) << opened.error().describe();
  }
  for (const char* name : {"cache.dat", "..dat", ".hidden", "workspaces.json"}) EXPECT_TRUE(registry.open(name)) << name;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.dat"));

  // A name holding a NUL names no file: the kernel would take "x" for it. Its store opens empty
  // and cannot be saved; nothing is written under the shorter name.
  dir.write("data/x", R"({"k": 1})");
  auto nul = registry.open(std::string("x\0y", 3));
  ASSERT_TRUE(nul);
  EXPECT_FALSE((*nul)->has("k"));
  (*nul)->set("k", 2);
  auto saved = (*nul)->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().os_error, ENOENT) << saved.error().describe();
  EXPECT_EQ(read_text(dir.path() / "data" / "x"), R"({"k": 1})");
}

TEST(StoreRegistry, AutoSaveWritesASetWithoutSave) {
  TempDir dir;
  StoreRegistry registry(dir.path() / "data");
  auto store = open_ok(registry, "auto.dat");
  store->set("k", "v");
  // The auto-save runs about 100 ms later; wait for it without asserting a time.
  const auto file = dir.path() / "data" / "auto.dat";
  for (int i = 0; i < 500 && store->has_unsaved_changes(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(store->has_unsaved_changes());
  EXPECT_EQ(json::parse(read_text(file)), json({{"k", "v"}}));

  store->remove("k");
  for (int i = 0; i < 500 && store->has_unsaved_changes(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(json::parse(read_text(file)), json::object());
}

TEST(StoreRegistry, ExitWritesEveryOpenStore) {
  TempDir dir;
  write_text(dir / "broken.dat", "{oops");
  {
    StoreRegistry registry(dir.path(), {std::chrono::hours(1)});  // no auto-save within the test
    open_ok(registry, "untouched.dat");
    open_ok(registry, "broken.dat");
    open_ok(registry, "changed.dat")->set("k", 1);
    EXPECT_TRUE(registry.save_all().empty());
    open_ok(registry, "changed.dat")->set("k", 2);  // after save_all: the destructor writes it
  }
  EXPECT_EQ(read_text(dir / "untouched.dat"), "{}");
  EXPECT_EQ(read_text(dir / "broken.dat"), "{}");
  EXPECT_EQ(json::parse(read_text(dir / "changed.dat")), json({{"k", 2}}));

  {  // without an explicit save_all the destructor writes everything
    StoreRegistry registry(dir.path(), {std::chrono::hours(1)});
    open_ok(registry, "changed.dat")->set("k", 3);
  }
  EXPECT_EQ(json::parse(read_text(dir / "changed.dat")), json({{"k", 3}}));
}

TEST(StoreRegistry, SaveFailuresKeepTheOldFileAndLeaveNoTempFile) {
  TempDir dir;
  // The store file is a folder: the rename over it is refused.
  std::filesystem::create_directory(dir / "folder.dat");
  write_text(dir.path() / "folder.dat" / "inside", "x");
  StoreRegistry registry(dir.path());
  auto store = open_ok(registry, "folder.dat");
  store->set("k", 1);
  auto saved = store->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, StoreError::Kind::kIo);
  EXPECT_NE(saved.error().debug().find("Io { operation: \"replace store file\""), std::string::npos)
      << saved.error().debug();
  EXPECT_EQ(read_text(dir.path() / "folder.dat" / "inside"), "x");
  EXPECT_EQ(temp_files(dir.path()), 0);

  // The data directory is a regular file: nothing can be created under it.
  write_text(dir / "not-a-dir", "keep");
  StoreRegistry blocked(dir / "not-a-dir");
  auto other = open_ok(blocked, "s.dat");
  other->set("k", 1);
  auto refused = other->save();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().describe().find("Not a directory"), std::string::npos) << refused.error().describe();
  EXPECT_EQ(read_text(dir / "not-a-dir"), "keep");
  EXPECT_EQ(blocked.save_all().size(), 1u);
}

TEST(StoreRegistry, ReadOnlyFolderRefusesTheSaveAndKeepsTheFile) {
  TempDir dir;
  std::filesystem::create_directory(dir / "ro");
  write_text(dir.path() / "ro" / "s.dat", R"({"old": true})");
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root writes anyway (permission bits do not bind it): detected by trying, and skipped.
  if (::access((dir / "ro").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root: permission bits do not stop writes";
  StoreRegistry read_only(dir / "ro");
  auto ro = open_ok(read_only, "s.dat");
  EXPECT_EQ(ro->get("old"), json(true));
  ro->set("new", 1);
  auto denied = ro->save();
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().os_error, EACCES);
  EXPECT_EQ(read_text(dir.path() / "ro" / "s.dat"), R"({"old": true})");
}

TEST(StoreRegistry, TextThatIsNotUtf8FailsTheSaveNotTheFile) {
  TempDir dir;
  StoreRegistry registry(dir.path());
  auto store = open_ok(registry, "s.dat");
  store->set("k", "ok");
  ASSERT_TRUE(store->save());
  store->set("bad", std::string("\xff"));
  auto saved = store->save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, StoreError::Kind::kSerialize);
  EXPECT_EQ(json::parse(read_text(dir / "s.dat")), json({{"k", "ok"}}));
}

// Overlapping saves: each writer sets then saves, so the last snapshot taken holds every set,
// and the file must end equal to the store's content.
TEST(StoreRegistry, ConcurrentSetsAndSavesEndWithTheLastContent) {
  TempDir dir;
  StoreRegistry registry(dir.path(), {std::chrono::milliseconds(1)});
  auto store = open_ok(registry, "s.dat");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        store->set("t" + std::to_string(t), i);
        ASSERT_TRUE(store->save());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(json::parse(read_text(dir / "s.dat")), store->snapshot());
  EXPECT_EQ(temp_files(dir.path()), 0);
}

// A process killed in the middle of a stream of saves leaves the old or the new complete file.
TEST(StoreRegistry, SigkillDuringSavesNeverLeavesATornFile) {
  TempDir dir;
  const auto file = dir.path() / "s.dat";
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only this thread exists here: use fresh objects and leave with _exit.
      StoreRegistry registry(dir.path(), {std::chrono::hours(1)});
      auto opened = registry.open("s.dat");
      if (!opened) _exit(2);
      auto store = *opened;
      const std::string payload(20000, 'x');  // large enough that a write takes several syscalls
      for (long n = 0;; ++n) {
        store->set("n", n);
        store->set("payload", payload + std::to_string(n));
        if (!store->save()) _exit(3);
      }
    }
    // Let the child write for a while, then kill it at an arbitrary point.
    for (int i = 0; i < 200 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * round));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);

    const std::string text = read_text(file);
    const json content = json::parse(text, nullptr, false);
    ASSERT_FALSE(content.is_discarded()) << "torn file of " << text.size() << " bytes in round " << round;
    ASSERT_TRUE(content.contains("n"));
    EXPECT_EQ(content["payload"], std::string(20000, 'x') + std::to_string(content["n"].get<long>()));
  }
  // Whatever temporary files the kills left, the next opening of the store removes them.
  StoreRegistry registry(dir.path(), {std::chrono::hours(1)});
  open_ok(registry, "s.dat");
  EXPECT_EQ(temp_files(dir.path()), 0);
}

// Saves cut short leave their temporary files; opening the store removes those of its own
// file that no live writer holds.
TEST(StoreRegistry, OpeningAStoreRemovesLeftoversOfCutShortSaves) {
  TempDir dir;
  write_text(dir / ".s.dat.tmp-AAAAAA", "{\"cut\": ");
  write_text(dir / ".other.dat.tmp-BBBBBB", "{}");
  const auto held = fs::TempFile::create(dir / ".s.dat.tmp-XXXXXX");
  ASSERT_TRUE(held);
  const std::string live = held->path();

  StoreRegistry registry(dir.path(), {std::chrono::hours(1)});
  auto store = open_ok(registry, "s.dat");
  EXPECT_FALSE(std::filesystem::exists(dir / ".s.dat.tmp-AAAAAA"));
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(std::filesystem::exists(dir / ".other.dat.tmp-BBBBBB"));

  store->set("k", 1);
  ASSERT_TRUE(store->save());
  EXPECT_EQ(temp_files(dir.path()), 2);  // the save leaves none of its own
}

TEST(DataDir, ResolvesFromXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string expected;  // empty: an error
  } cases[] = {
      {"/x/data", "/home/u", "/x/data/com.vantrel.app"},
      {"", "/home/u", "/home/u/.local/share/com.vantrel.app"},
      {"relative/data", "/home/u", "/home/u/.local/share/com.vantrel.app"},
      {std::nullopt, "/home/u", "/home/u/.local/share/com.vantrel.app"},
      {std::nullopt, std::nullopt, ""},
      {"rel", "rel-home", ""},
  };
  for (const auto& c : cases) {
    auto got = resolve_data_dir(c.xdg, c.home);
    if (c.expected.empty()) {
      EXPECT_FALSE(got) << c.xdg.value_or("<unset>");
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->string(), c.expected) << c.xdg.value_or("<unset>");
    }
  }
  EXPECT_TRUE(app_data_dir());  // the test machine has a home
}

}  // namespace
}  // namespace vantrel::store
