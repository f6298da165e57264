// Store files that cannot be read are kept aside before a save replaces them, and store files
// that are symbolic links are written through the link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>

#include "platform/json/json_bounded.h"
#include "platform/store/store_registry.h"
#include "platform/store/unreadable_copies.h"
#include "support/file_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantrel::store {
namespace {

using nlohmann::json;
using testing::LogCapture;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr std::chrono::hours kNoAutoSave{1};

// The names of the kept copies of `name` in `dir`, sorted.
std::vector<std::string> copies_of(const std::filesystem::path& dir, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(name + ".unreadable-")) names.push_back(file);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<Store> open_ok(StoreRegistry& registry, const std::string& name) {
  auto opened = registry.open(name);
  EXPECT_TRUE(opened) << opened.error().describe();
  return opened ? *opened : nullptr;
}

TEST(UnreadableStoreFile, CopyNamesSayWhyAndWhenInUtc) {
  using namespace std::chrono;
  const auto when = sys_days{year{2026} / 12 / 18} + hours{10} + minutes{15} + seconds{0} + milliseconds{999};
  EXPECT_EQ(unreadable_copy_name("settings.dat", when), "settings.dat.unreadable-20261218T101500Z");
  EXPECT_EQ(unreadable_copy_name("workspaces.json", sys_days{year{1999} / 1 / 2}),
            "workspaces.json.unreadable-19990102T000000Z");
}

// Each kind of damage: the store opens empty, opening writes nothing, and the first save moves
// the file's entry aside (the bytes unchanged, a FIFO or a looping link as the same entry)
// under a name that says why, logs that name, and writes the new content in its place.
TEST(UnreadableStoreFile, IsKeptAsideBeforeTheFirstSaveAndNamedInTheLog) {
  const std::string deep = R"({"k": )" + std::string(::vantrel::json::kMaxNesting, '[') +
                           std::string(::vantrel::json::kMaxNesting, ']') + "}";
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::string bytes;  // the damaged content, for regular files
    std::string reason;
  } cases[] = {
      {"truncated", nullptr, R"({"application_settings": {"appVersion": "0.1.0", "schemaVer)", "not a JSON object"},
      {"not UTF-8", nullptr, "{\"recentWorkspaces\": [\"/home/u/caf\xe9\"]}", "not a JSON object"},
      {"trailing bytes", nullptr, "{\"k\": 1}\n{\"k\": 2}", "not a JSON object"},
      {"not an object", nullptr, "[1, 2]", "not a JSON object"},
      {"nested too deep", nullptr, deep, "nested deeper than 256 levels"},
      {"fifo", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "", "not a regular file"},
      {"looping link", [](const auto& file) { std::filesystem::create_symlink(file.filename(), file); }, "",
       "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto file = dir.path() / "s.dat";
    if (c.make) {
      c.make(file);
    } else {
      write_text(file, c.bytes);
    }
    LogCapture log;
    StoreRegistry registry(dir.path(), {kNoAutoSave});
    auto store = open_ok(registry, "s.dat");
    EXPECT_TRUE(store->keys().empty());
    EXPECT_TRUE(copies_of(dir.path(), "s.dat").empty()) << "opening keeps nothing aside";

    store->set("k", "new");
    ASSERT_TRUE(store->save()) << store->save().error().describe();
    const auto copies = copies_of(dir.path(), "s.dat");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(s\.dat\.unreadable-\d{8}T\d{6}Z)"))) << copies[0];
    const auto copy = dir.path() / copies[0];
    if (c.make == nullptr) {
      EXPECT_EQ(read_text(copy), c.bytes);
    } else if (std::string(c.what) == "fifo") {
      EXPECT_TRUE(std::filesystem::is_fifo(copy));
    } else {
      EXPECT_EQ(std::filesystem::read_symlink(copy), "s.dat");
    }
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(json::parse(read_text(file)), json({{"k", "new"}}));
    EXPECT_TRUE(log.has("WARN", "vantrel_lib::platform::store",
                        "Store file " + file.string() + " could not be read (" + c.reason + "); kept it as " +
                            copy.string() + " before writing the store."))
        << log.text();

    // Once kept, later saves and the save at exit simply write.
    store->set("k", "newer");
    ASSERT_TRUE(store->save());
    EXPECT_TRUE(registry.save_all().empty());
    EXPECT_EQ(copies_of(dir.path(), "s.dat").size(), 1u);
  }
}

// The save at exit is the one that would have replaced a store that was only read: it keeps
// the file aside too.
TEST(UnreadableStoreFile, TheSaveAtExitKeepsItAside) {
  TempDir dir;
  write_text(dir / "workspaces.json", "{\"recentWorkspaces\": [\"/a\"");
  {
    StoreRegistry registry(dir.path(), {kNoAutoSave});
    open_ok(registry, "workspaces.json");
  }
  const auto copies = copies_of(dir.path(), "workspaces.json");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(dir.path() / copies[0]), "{\"recentWorkspaces\": [\"/a\"");
  EXPECT_EQ(read_text(dir / "workspaces.json"), "{}");
}

// Nothing is kept for a file that holds nothing (missing or empty), for a folder in the store's
// place (never moved; its saves fail), or for a damaged file that another program replaced
// with its own before the save.
TEST(UnreadableStoreFile, NothingIsKeptWhenThereIsNothingToLose) {
  TempDir dir;
  write_text(dir / "empty.dat", "");
  std::filesystem::create_directory(dir / "folder.dat");
  write_text(dir / "replaced.dat", "{broken");
  StoreRegistry registry(dir.path(), {kNoAutoSave});
  for (const char* name : {"missing.dat", "empty.dat", "replaced.dat", "folder.dat"}) open_ok(registry, name);
  write_text(dir / "replaced.dat.new", R"({"theirs": 1})");
  std::filesystem::rename(dir / "replaced.dat.new", dir / "replaced.dat");

  const auto failures = registry.save_all();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, "folder.dat");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.dat"));
  for (const char* name : {"missing.dat", "empty.dat", "replaced.dat", "folder.dat"}) {
    EXPECT_TRUE(copies_of(dir.path(), name).empty()) << name;
  }
  EXPECT_EQ(read_text(dir / "empty.dat"), "{}");
  EXPECT_EQ(read_text(dir / "replaced.dat"), "{}");
}

// Damage that repeats run after run keeps only the newest copies. Copies kept within one
// second get counters that keep them in the order of keeping, past "-9" and after the oldest
// of that second has gone; names that are not copies are never removed.
TEST(UnreadableStoreFile, OnlyTheNewestCopiesAreKept) {
  TempDir dir;
  const std::string file = dir / "s.dat";
  write_text(dir / "s.dat.unreadable-19990101T000000Z", "from an earlier run");
  for (const char* foreign :
       {"s.dat.unreadable-notes.txt", "s.dat.unreadable-19990101T000000Z-x", "other.dat.unreadable-19990101T000000Z"}) {
    write_text(dir / foreign, "not ours");
  }
  const auto when = std::chrono::sys_days{std::chrono::year{2000} / 1 / 2};
  for (int round = 1; round <= 12; ++round) {
    write_text(file, "damaged " + std::to_string(round));
    auto kept = keep_unreadable_aside(file, UnreadableFile{"not a JSON object", std::nullopt}, when);
    ASSERT_TRUE(kept && *kept) << round;
    EXPECT_EQ(**kept, file + ".unreadable-20000102T000000Z" + (round == 1 ? "" : "-" + std::to_string(round)));
  }
  const auto copies = copies_of(dir.path(), "s.dat");
  EXPECT_EQ(copies,
            (std::vector<std::string>{"s.dat.unreadable-19990101T000000Z-x", "s.dat.unreadable-20000102T000000Z-10",
                                      "s.dat.unreadable-20000102T000000Z-11", "s.dat.unreadable-20000102T000000Z-12",
                                      "s.dat.unreadable-notes.txt"}));
  for (int round = 10; round <= 12; ++round) {
    EXPECT_EQ(read_text(dir / ("s.dat.unreadable-20000102T000000Z-" + std::to_string(round))),
              "damaged " + std::to_string(round));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "other.dat.unreadable-19990101T000000Z"));

  // Run after run through the store: still three, the newest ones.
  for (int run = 1; run <= 4; ++run) {
    write_text(file, "run " + std::to_string(run));
    StoreRegistry registry(dir.path(), {kNoAutoSave});
    open_ok(registry, "s.dat")->set("run", run);
    EXPECT_TRUE(registry.save_all().empty());
  }
  std::vector<std::string> kept;
  for (const auto& name : copies_of(dir.path(), "s.dat")) {
    if (read_text(dir.path() / name) != "not ours") kept.push_back(read_text(dir.path() / name));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"run 2", "run 3", "run 4"}));
  EXPECT_EQ(json::parse(read_text(file)), json({{"run", 4}}));
}

// Runs `body` in a child process as another user than the owner of the files the parent made
// (root becomes nobody; anyone else keeps their uid, and the test then takes its own read
// permission away instead). Answers the child's exit status.
int as_another_user(const std::filesystem::path& dir, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (::geteuid() == 0) {
      if (::chown(dir.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(90);
    }
    _exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Another user's file of mode 0600 in the data directory (a store written once with sudo) can
// be neither read nor kept as a copy by reading it, but it can be renamed: it is kept aside
// whole, and the user's own settings are written in its place.
TEST(UnreadableStoreFile, AnotherUsersPrivateFileIsKeptAside) {
  TempDir dir;
  const auto file = dir.path() / "settings.dat";
  write_text(file, R"({"application_settings": {"treeOption": "include"}})");
  ::chmod(file.c_str(), ::geteuid() == 0 ? 0600 : 0);
  const int status = as_another_user(dir.path(), [&] {
    StoreRegistry registry(dir.path(), {kNoAutoSave});
    auto store = registry.open("settings.dat");
    if (!store || !(*store)->keys().empty()) return 1;
    (*store)->set("application_settings", json{{"treeOption", "do-not-include"}});
    return (*store)->save() ? 0 : 2;
  });
  ASSERT_EQ(status, 0);
  const auto copies = copies_of(dir.path(), "settings.dat");
  ASSERT_EQ(copies.size(), 1u);
  ::chmod((dir.path() / copies[0]).c_str(), 0600);
  EXPECT_EQ(read_text(dir.path() / copies[0]), R"({"application_settings": {"treeOption": "include"}})");
  EXPECT_EQ(json::parse(read_text(file))["application_settings"]["treeOption"], "do-not-include");
}

// When the unreadable file cannot be moved aside (a data directory that this user may not
// write), the save fails and the file stays exactly as it was.
TEST(UnreadableStoreFile, ASaveThatCannotKeepItAsideLeavesItAlone) {
  TempDir dir;
  const auto data = dir.path() / "data";
  std::filesystem::create_directory(data);
  write_text(data / "s.dat", "{damaged");
  const bool root = ::geteuid() == 0;
  const int status = as_another_user(dir.path(), [&] {
    // Root's data folder, or one this user made read-only.
    if (!root && ::chmod(data.c_str(), 0500) != 0) return 3;
    StoreRegistry registry(data, {kNoAutoSave});
    auto store = registry.open("s.dat");
    if (!store) return 1;
    (*store)->set("k", 1);
    auto saved = (*store)->save();
    if (saved) return 2;
    return saved.error().operation == "keep aside unreadable store file" && saved.error().os_error == EACCES ? 0 : 4;
  });
  ::chmod(data.c_str(), 0700);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_text(data / "s.dat"), "{damaged");
  EXPECT_TRUE(copies_of(data, "s.dat").empty());
}

// A store that is a symbolic link (a dotfiles setup) is read through the link, and every save
// replaces the file the link leads to, atomically in that file's folder: the link stays as it
// was. A link to nothing yet creates its target.
TEST(LinkedStoreFile, IsWrittenThroughTheLinkAndStaysALink) {
  struct Case {
    const char* what;
    std::string link;    // what the link in the data directory holds
    std::string target;  // the file it leads to, relative to the temp folder
    bool chain = false;  // through a second link
    std::string before;  // the target's content before; "" for none
  } cases[] = {
      {"relative", "../dotfiles/s.dat", "dotfiles/s.dat", false, R"({"old": 1})"},
      {"absolute", "", "dotfiles/s.dat", false, R"({"old": 1})"},
      {"chain of two links", "middle.dat", "dotfiles/s.dat", true, R"({"old": 1})"},
      {"target not made yet", "../dotfiles/s.dat", "dotfiles/s.dat", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir / "data");
    std::filesystem::create_directory(dir / "dotfiles");
    const auto target = dir.path() / c.target;
    if (!c.before.empty()) write_text(target, c.before);
    const std::string held = c.link.empty() ? target.string() : c.link;
    if (c.chain) std::filesystem::create_symlink("../" + c.target, dir.path() / "data" / c.link);
    std::filesystem::create_symlink(held, dir.path() / "data/s.dat");
    {
      StoreRegistry registry(dir.path() / "data", {kNoAutoSave});
      auto store = open_ok(registry, "s.dat");
      EXPECT_EQ(store->has("old"), !c.before.empty());
      store->set("new", 2);
      ASSERT_TRUE(store->save()) << store->save().error().describe();
    }  // and once more at exit
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "data/s.dat"));
    EXPECT_EQ(std::filesystem::read_symlink(dir.path() / "data/s.dat"), held);
    json expected = {{"new", 2}};
    if (!c.before.empty()) expected["old"] = 1;
    EXPECT_EQ(json::parse(read_text(target)), expected);
    for (const char* folder : {"data", "dotfiles"}) {
      for (const auto& entry : std::filesystem::directory_iterator(dir.path() / folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
      }
    }
  }
}

// A linked store whose target cannot be read keeps the target aside in the target's own folder,
// and the link still leads to the new content.
TEST(LinkedStoreFile, AnUnreadableTargetIsKeptAsideBesideIt) {
  TempDir dir;
  std::filesystem::create_directory(dir / "data");
  std::filesystem::create_directory(dir / "dotfiles");
  write_text(dir.path() / "dotfiles" / "s.dat", "{\"cut\": ");
  std::filesystem::create_symlink("../dotfiles/s.dat", dir.path() / "data/s.dat");
  {
    StoreRegistry registry(dir.path() / "data", {kNoAutoSave});
    open_ok(registry, "s.dat")->set("k", 1);
  }
  EXPECT_EQ(std::filesystem::read_symlink(dir.path() / "data/s.dat"), "../dotfiles/s.dat");
  EXPECT_EQ(json::parse(read_text(dir.path() / "data/s.dat")), json({{"k", 1}}));
  EXPECT_TRUE(copies_of(dir.path() / "data", "s.dat").empty());
  const auto copies = copies_of(dir.path() / "dotfiles", "s.dat");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_text(dir.path() / "dotfiles" / copies[0]), "{\"cut\": ");
}

}  // namespace
}  // namespace vantrel::store
