/*
 * Drives a file system watcher against real temporary folders and compares what it delivers with
 * what was done to them. Events arrive on the watcher's thread and go into a Recorder, which keeps
 * them as plain Change values under a mutex while the test thread waits with a deadline. Because
 * delivery keeps order, settle can write a sentinel file and take its creation as proof that
 * earlier changes have arrived. A Recorder must outlive its Watcher, since the handler holds a
 * pointer to it, so the tests declare it first. Watch and descriptor counts cover the whole
 * process.
 */
#include "platform/fs_watcher/fs_watcher.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "support/proc_self.h"
#include "support/temp_dir.h"

namespace vantrel::fs_watcher {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

std::string path_in(const TempDir& dir, std::string_view relative) { return dir / relative; }

// Generous: the machine may be busy, and waits end as soon as the condition holds.
constexpr auto kDeadline = 30s;

// A change as the tests compare it.
struct Change {
  EventKind kind;
  // Carries meaning for kModify alone; the helpers below set kAny for the other kinds, so that the
  // defaulted comparison of all three fields matches.
  ModifyKind modify;
  std::string path;
  bool operator==(const Change&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Change& c) {
  os << kind_name(c.kind);
  if (c.kind == EventKind::kModify) {
    os << (c.modify == ModifyKind::kData ? "(Data)" : c.modify == ModifyKind::kMetadata ? "(Metadata)"
                                                    : c.modify == ModifyKind::kName   ? "(Name)"
                                                                                      : "(Any)");
  }
  return os << " " << c.path;
}

Change create(std::string p) { return {EventKind::kCreate, ModifyKind::kAny, std::move(p)}; }
Change remove(std::string p) { return {EventKind::kRemove, ModifyKind::kAny, std::move(p)}; }
Change data(std::string p) { return {EventKind::kModify, ModifyKind::kData, std::move(p)}; }
Change metadata(std::string p) { return {EventKind::kModify, ModifyKind::kMetadata, std::move(p)}; }
// A rename inside the tree is expected as two of these, the old path and then the new; a move into
// the tree has just the new one.
Change name(std::string p) { return {EventKind::kModify, ModifyKind::kName, std::move(p)}; }

// Records what the watcher delivers; tests wait on it with a deadline.
class Recorder {
 public:
  Handler handler() {
    return [this](const std::expected<Event, Error>& result) {
      // Runs before the lock is taken, so a gate that blocks here leaves changes() and rescans()
      // usable from the test thread.
      if (gate_) gate_();
      std::lock_guard lock(mutex_);
      if (result) {
        EXPECT_EQ(result->paths.size(), 1u);
        EXPECT_EQ(result->rescan, result->kind == EventKind::kOther);
        for (const auto& p : result->paths) changes_.push_back({result->kind, result->modify, p});
        if (result->rescan) ++rescans_;
      } else {
        errors_.push_back(result.error());
      }
      cv_.notify_all();
    };
  }

  // Called first in every handler call (on the watcher's thread), outside the lock.
  void set_gate(std::function<void()> gate) { gate_ = std::move(gate); }

  // Waits until `condition` holds (checked without the recorder's lock, after each delivery
  // and at least every 20 ms) or the deadline passes.
  bool wait_until(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock lock(mutex_);
      // The condition was checked without the lock, so a notification may slip in before this
      // wait; the 20 ms bound makes up for one missed that way.
      cv_.wait_for(lock, 20ms);
    }
    return true;
  }
  bool wait_for_change(const Change& change) {
    return wait_until([&] {
      const auto all = changes();
      return std::find(all.begin(), all.end(), change) != all.end();
    });
  }

  std::vector<Change> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  std::vector<Error> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  int rescans() {
    std::lock_guard lock(mutex_);
    return rescans_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    changes_.clear();
  }

  // Every change whose path is `path` or below it.
  std::vector<Change> changes_below(const std::string& folder) {
    std::vector<Change> out;
    for (const auto& c : changes()) {
      // The added slash keeps siblings out: for the folder "t/a", "t/a/f" matches and "t/ab/g"
      // does not.
      if (c.path == folder || c.path.rfind(folder + "/", 0) == 0) out.push_back(c);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Change> changes_;  // guarded by mutex_
  std::vector<Error> errors_;    // guarded by mutex_
  int rescans_ = 0;              // guarded by mutex_
  std::function<void()> gate_;   // set before the watch starts
};

// Creates a watcher that reports to `recorder` and starts it on `root`. It uses EXPECT because a
// failing ASSERT returns without a value and so cannot stand in a function that returns one. A
// failed creation gives back null; a failed watch still gives back the watcher.
std::unique_ptr<Watcher> start(Recorder& recorder, const std::string& root,
                               RecursiveMode mode = RecursiveMode::kRecursive) {
  auto watcher = Watcher::create(recorder.handler());
  EXPECT_TRUE(watcher.has_value()) << watcher.error().diagnostic();
  if (!watcher) return nullptr;
  auto watching = (*watcher)->watch(root, mode);
  EXPECT_TRUE(watching.has_value()) << watching.error().diagnostic();
  return std::move(*watcher);
}

void append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app) << text;
}

// Creates `sentinel` below the root and waits for its creation: everything done before it
// has then been delivered, since the handler sees changes in order.
void settle(Recorder& recorder, const TempDir& tree, const std::string& sentinel = "zz-sentinel") {
  tree.write(sentinel, "x");
  // ASSERT leaves only this function: the test carries on after a missing sentinel, with the
  // failure recorded. The wait is for the creation, so the sentinel's data change may or may not
  // be in the list yet.
  ASSERT_TRUE(recorder.wait_for_change(create(path_in(tree, sentinel)))) << "no event for " << sentinel;
}

// The changes recorded for paths other than the sentinel's.
std::vector<Change> without_sentinel(std::vector<Change> changes) {
  // Drops both the creation and the data change of the default sentinel; one given another name,
  // such as s1, stays in.
  std::erase_if(changes, [](const Change& c) { return c.path.ends_with("/zz-sentinel"); });
  return changes;
}

TEST(FsWatcher, ReportsEachKindOfChangeInOrder) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> act;
    std::function<std::vector<Change>(const TempDir&)> expected;
  };
  // Expectations are functions of the tree because each case gets a folder of its own. Removing d
  // lists d/f before d, as remove_all empties a folder first, and d must come up once although it
  // is both watched itself and an entry of the root.
  const std::vector<Case> cases = {
      {"new file written", [](const TempDir& t) { t.write("new", "hi"); },
       [](const TempDir& t) { return std::vector{create(path_in(t, "new")), data(path_in(t, "new"))}; }},
      {"append", [](const TempDir& t) { append(path_in(t, "a"), "more"); },
       [](const TempDir& t) { return std::vector{data(path_in(t, "a"))}; }},
      {"chmod", [](const TempDir& t) { ::chmod(path_in(t, "a").c_str(), 0600); },
       [](const TempDir& t) { return std::vector{metadata(path_in(t, "a"))}; }},
      {"rename in one folder", [](const TempDir& t) { std::filesystem::rename(path_in(t, "a"), path_in(t, "b")); },
       [](const TempDir& t) { return std::vector{name(path_in(t, "a")), name(path_in(t, "b"))}; }},
      {"rename across folders", [](const TempDir& t) { std::filesystem::rename(path_in(t, "a"), path_in(t, "d/a")); },
       [](const TempDir& t) { return std::vector{name(path_in(t, "a")), name(path_in(t, "d/a"))}; }},
      {"unlink", [](const TempDir& t) { std::filesystem::remove(path_in(t, "d/f")); },
       [](const TempDir& t) { return std::vector{remove(path_in(t, "d/f"))}; }},
      {"mkdir", [](const TempDir& t) { t.mkdir("e"); },
       [](const TempDir& t) { return std::vector{create(path_in(t, "e"))}; }},
      {"rmdir of a watched folder", [](const TempDir& t) { std::filesystem::remove_all(path_in(t, "d")); },
       [](const TempDir& t) { return std::vector{remove(path_in(t, "d/f")), remove(path_in(t, "d"))}; }},
      {"symlink", [](const TempDir& t) { std::filesystem::create_symlink("a", path_in(t, "l")); },
       [](const TempDir& t) { return std::vector{create(path_in(t, "l"))}; }},
      {"atomic save", [](const TempDir& t) {
         t.write("d/.f.tmp", "new");
         std::filesystem::rename(path_in(t, "d/.f.tmp"), path_in(t, "d/f"));
       },
       [](const TempDir& t) {
         return std::vector{create(path_in(t, "d/.f.tmp")), data(path_in(t, "d/.f.tmp")), name(path_in(t, "d/.f.tmp")),
                            name(path_in(t, "d/f"))};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tree;
    tree.write("a", "x");
    tree.write("d/f", "x");
    Recorder recorder;
    auto watcher = start(recorder, tree.str());
    c.act(tree);
    settle(recorder, tree);
    // Comparing whole vectors checks order and count too: a repeated or extra event fails the
    // case.
    EXPECT_EQ(without_sentinel(recorder.changes()), c.expected(tree));
    EXPECT_TRUE(recorder.errors().empty());
  }
}

TEST(FsWatcher, FolderMovedInWithContentIsScannedAndWatched) {
  TempDir outside;
  outside.write("x/f", "x");
  outside.write("x/y/z/deep", "x");
  TempDir tree;
  Recorder recorder;
  auto watcher = start(recorder, tree.str());

  std::filesystem::rename(path_in(outside, "x"), path_in(tree, "x"));
  settle(recorder, tree);
  auto changes = recorder.changes_below(path_in(tree, "x"));
  ASSERT_FALSE(changes.empty());
  // The folder itself arrives by a rename, so it comes first as a name change; what it holds made
  // no notification of its own and is reported as created. Those entries are searched for without
  // regard to order.
  EXPECT_EQ(changes.front(), name(path_in(tree, "x")));
  for (const char* inside : {"x/f", "x/y", "x/y/z", "x/y/z/deep"}) {
    EXPECT_NE(std::find(changes.begin(), changes.end(), create(path_in(tree, inside))), changes.end()) << inside;
  }

  // A creation in the deepest folder shows that the scan also put watches on what it found.
  tree.write("x/y/z/later", "x");
  EXPECT_TRUE(recorder.wait_for_change(create(path_in(tree, "x/y/z/later"))));
}

TEST(FsWatcher, FoldersCreatedWithContentAtOnceAreAllReported) {
  // The way `mkdir -p` and `cp -r` do it: the content appears before the watcher can add
  // a watch on the new folder, so it has to be found by listing the folder.
  TempDir tree;
  Recorder recorder;
  auto watcher = start(recorder, tree.str());
  std::vector<std::string> made;
  // Round 0 writes n0/a/b/c/file0 and so expects five creations: the file, n0/a/b/c, n0/a/b, n0/a
  // and n0. The inner loop stops there, as the parent of a bare name is empty. Twenty rounds give
  // 100 paths.
  for (int i = 0; i < 20; ++i) {
    const std::string file = fmt::format("n{}/a/b/c/file{}", i, i);
    tree.write(file, "x");
    made.push_back(file);
    for (std::string dir = std::filesystem::path(file).parent_path(); !dir.empty();
         dir = std::filesystem::path(dir).parent_path()) {
      made.push_back(dir);
    }
  }
  settle(recorder, tree);
  const auto changes = recorder.changes();
  for (const auto& p : made) {
    EXPECT_NE(std::find(changes.begin(), changes.end(), create(path_in(tree, p))), changes.end()) << p;
  }
  tree.write("n19/a/b/c/later", "x");
  EXPECT_TRUE(recorder.wait_for_change(create(path_in(tree, "n19/a/b/c/later"))));
}

TEST(FsWatcher, RenamedFolderIsReportedUnderItsNewName) {
  TempDir tree;
  tree.mkdir("a/sub");
  tree.mkdir("ab");  // shares a prefix with "a": must keep its own name
  Recorder recorder;
  auto watcher = start(recorder, tree.str());
  // inotify watches follow the folder, not its name, so a/sub stays watched through the rename and
  // the watcher has to put c in place of a in the paths it reports.
  std::filesystem::rename(path_in(tree, "a"), path_in(tree, "c"));
  tree.write("c/sub/f", "x");
  tree.write("ab/g", "x");
  EXPECT_TRUE(recorder.wait_for_change(create(path_in(tree, "c/sub/f"))));
  EXPECT_TRUE(recorder.wait_for_change(create(path_in(tree, "ab/g"))));
  settle(recorder, tree);
  EXPECT_TRUE(recorder.changes_below(path_in(tree, "a")).size() == 1) << "only the rename's old side";
}

TEST(FsWatcher, FolderMovedOutOrRemovedLosesItsWatches) {
  TempDir outside;
  TempDir tree;
  tree.mkdir("m/sub/deeper");
  tree.mkdir("r/sub");
  Recorder recorder;
  auto watcher = start(recorder, tree.str());
  // The count is one watch per folder, since an inotify watch does not reach into subfolders;
  // files add none.
  const size_t watches_before = testing::process_inotify_watches();
  EXPECT_EQ(watches_before, 6u);  // root, m, m/sub, m/sub/deeper, r, r/sub

  std::filesystem::rename(path_in(tree, "m"), path_in(outside, "m"));
  std::filesystem::remove_all(path_in(tree, "r"));
  settle(recorder, tree, "s1");
  outside.write("m/sub/f", "x");  // no longer below the root: must stay silent
  // The second sentinel comes after the write outside, so a stray event for it would have been
  // delivered by now. It could show under the new place or, from a stale path, as m/sub/f below
  // the root; the loop rules out both.
  settle(recorder, tree, "s2");
  for (const auto& c : recorder.changes()) {
    EXPECT_EQ(c.path.rfind(outside.str(), 0), std::string::npos) << c;
    EXPECT_NE(c.path, path_in(tree, "m/sub/f")) << c;
  }
  // Polled, because watches may be dropped shortly after the sentinel is delivered; the one left
  // is the root's.
  EXPECT_TRUE(recorder.wait_until([&] { return testing::process_inotify_watches() == 1; }))
      << testing::process_inotify_watches();
}

TEST(FsWatcher, NonRecursiveWatchSeesOnlyTheRootsEntries) {
  TempDir tree;
  tree.mkdir("d");
  Recorder recorder;
  auto watcher = start(recorder, tree.str(), RecursiveMode::kNonRecursive);
  tree.write("d/inner", "x");
  tree.mkdir("e");
  tree.write("e/inner", "x");
  settle(recorder, tree);
  // Changes inside d and e stay out, both for the folder that was there from the start and for the
  // one made later.
  EXPECT_EQ(without_sentinel(recorder.changes()), std::vector{create(path_in(tree, "e"))});
}

TEST(FsWatcher, RootPathIsUsedAsGivenWithoutTrailingSlash) {
  TempDir tree;
  Recorder recorder;
  auto watcher = start(recorder, tree.str() + "//");
  tree.write("f", "x");
  EXPECT_TRUE(recorder.wait_for_change(create(tree.str() + "/f")));
}

TEST(FsWatcher, RemovingTheRootIsReported) {
  TempDir tree;
  tree.mkdir("w");
  Recorder recorder;
  auto watcher = start(recorder, path_in(tree, "w"));
  std::filesystem::remove(path_in(tree, "w"));
  EXPECT_TRUE(recorder.wait_for_change(remove(path_in(tree, "w"))));
}

TEST(FsWatcher, WatchFailuresLeaveNothingWatched) {
  TempDir tree;
  tree.write("file", "x");
  struct Case {
    std::string path;
    ErrorKind kind;
  };
  // A path that does not exist has its own error kind; a regular file exists but is no folder to
  // watch, and counts as an I/O error.
  for (const Case& c : {Case{path_in(tree, "missing"), ErrorKind::kPathNotFound}, Case{path_in(tree, "file"), ErrorKind::kIo}}) {
    SCOPED_TRACE(c.path);
    Recorder recorder;
    auto watcher = Watcher::create(recorder.handler());
    ASSERT_TRUE(watcher.has_value());
    auto result = (*watcher)->watch(c.path, RecursiveMode::kRecursive);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().paths, std::vector{c.path});
    EXPECT_EQ(testing::process_inotify_watches(), 0u);
  }
  Recorder recorder;
  auto watcher = start(recorder, tree.str());
  auto second = watcher->watch(tree.str(), RecursiveMode::kRecursive);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, ErrorKind::kGeneric);
}

TEST(FsWatcher, ErrorTexts) {
  // The path holds a quote, a newline and the byte 0xff, which valid UTF-8 text cannot contain, so
  // the expected texts show three kinds of escape.
  const Error limit = error_from_errno(ENOSPC, {"/w/a \"b\"\n\xff"});
  EXPECT_EQ(limit.kind, ErrorKind::kWatchLimit);
  EXPECT_EQ(limit.description(),
            "OS file watch limit reached (raise fs.inotify.max_user_watches) about [\"/w/a \\\"b\\\"\\n\\xFF\"]");
  EXPECT_EQ(limit.diagnostic(),
            "Error { kind: WatchLimit, message: \"OS file watch limit reached (raise fs.inotify.max_user_watches)\", "
            "paths: [\"/w/a \\\"b\\\"\\n\\xFF\"] }");
  // With no paths the description has no "about" part, while the diagnostic still prints an empty
  // list.
  const Error denied = error_from_errno(EACCES, {});
  EXPECT_EQ(denied.kind, ErrorKind::kIo);
  EXPECT_EQ(denied.description(), "Permission denied (os error 13)");
  EXPECT_EQ(denied.diagnostic(), "Error { kind: Io, message: \"Permission denied (os error 13)\", paths: [] }");
}

int read_proc_int(const char* path) {
  int value = 0;
  std::ifstream(path) >> value;
  return value;
}

TEST(FsWatcher, QueueOverflowAsksForRescanAndKeepsWatching) {
  TempDir tree;
  tree.write("a", "x");
  tree.write("b", "x");
  tree.mkdir("old");
  // Hold the watcher in its first handler call while the kernel queue overflows.
  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  // This flag is guarded by gate_mutex, while entered is atomic because the test thread polls it
  // without a lock. The gate's variables stand before the recorder and the watcher, so they
  // outlive the handler that refers to them.
  bool open = false;
  std::atomic<bool> entered{false};
  Recorder recorder;
  recorder.set_gate([&] {
    entered = true;
    std::unique_lock lock(gate_mutex);
    gate_cv.wait(lock, [&] { return open; });
  });
  auto watcher = start(recorder, tree.str());
  tree.write("first", "x");
  while (!entered) std::this_thread::sleep_for(1ms);

  // Alternating between two files defeats the kernel's merging of identical notifications.
  const int queue_limit = read_proc_int("/proc/sys/fs/inotify/max_queued_events");
  // Goes 100 past the limit while the handler is held. For i = 0 to 3 this sets b to 0644, a to
  // 0644, b to 0600 and a to 0600, so the mode of either file changes from one turn to its next.
  for (int i = 0; i < queue_limit + 100; ++i) {
    ::chmod(path_in(tree, i % 2 ? "a" : "b").c_str(), i % 4 < 2 ? 0644 : 0600);
  }
  tree.mkdir("late");  // its creation is lost in the overflow: only the rescan finds it
  {
    std::lock_guard lock(gate_mutex);
    open = true;
  }
  gate_cv.notify_all();

  ASSERT_TRUE(recorder.wait_until([&] { return recorder.rescans() > 0; }));
  const auto changes = recorder.changes();
  EXPECT_NE(std::find(changes.begin(), changes.end(), Change{EventKind::kOther, ModifyKind::kAny, tree.str()}),
            changes.end());
  // Files made in both folders after the rescan show that late got a watch and that old is still
  // covered.
  tree.write("late/f", "x");
  tree.write("old/f", "x");
  EXPECT_TRUE(recorder.wait_for_change(create(path_in(tree, "late/f"))));
  EXPECT_TRUE(recorder.wait_for_change(create(path_in(tree, "old/f"))));
  EXPECT_TRUE(recorder.errors().empty());
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kStartReleaseRounds = 150;  // a thread start costs ~15 ms under the sanitizers
#else
constexpr int kStartReleaseRounds = 1000;
#endif

TEST(FsWatcher, StartingAndReleasingLeaksNothing) {
  TempDir tree;
  tree.mkdir("a/b");
  tree.mkdir("c");
  const size_t fds_before = testing::process_open_fds();
  for (int i = 0; i < kStartReleaseRounds; ++i) {
    // The watcher lives for one round and is released at the end of the loop body, in every tenth
    // round right after a write.
    auto watcher = Watcher::create([](const std::expected<Event, Error>&) {});
    ASSERT_TRUE(watcher.has_value()) << i << ": " << watcher.error().diagnostic();
    ASSERT_TRUE((*watcher)->watch(tree.str(), RecursiveMode::kRecursive).has_value()) << i;
    if (i % 10 == 0) tree.write("a/b/f", std::to_string(i));  // some releases with work queued
  }
  EXPECT_EQ(testing::process_open_fds(), fds_before);
  EXPECT_EQ(testing::process_inotify_watches(), 0u);
}

TEST(FsWatcher, ReleaseStopsPromptlyAndNoCallFollowsIt) {
  TempDir tree;
  tree.write("a", "x");
  tree.write("b", "x");
  std::atomic<int> calls{0};
  std::atomic<bool> released{false};
  std::atomic<int> calls_after_release{0};
  auto watcher = Watcher::create([&](const std::expected<Event, Error>&) {
    if (released) ++calls_after_release;
    ++calls;
    std::this_thread::sleep_for(2ms);  // a slow consumer: the queue cannot be drained quickly
  });
  ASSERT_TRUE(watcher.has_value());
  ASSERT_TRUE((*watcher)->watch(tree.str(), RecursiveMode::kRecursive).has_value());
  constexpr int kChanges = 4000;  // 8 s of handler work
  for (int i = 0; i < kChanges; ++i) ::chmod(path_in(tree, i % 2 ? "a" : "b").c_str(), i % 4 < 2 ? 0644 : 0600);
  while (calls == 0) std::this_thread::sleep_for(1ms);
  // Destroys the Watcher inside the expected. The flag is set only after this returns, so a call
  // counted in calls_after_release began after the release was over.
  watcher->reset();
  released = true;
  // Fewer than 2000 calls means that queued events were dropped rather than handed over.
  EXPECT_LT(calls.load(), kChanges / 2) << "the release waited for the queue to drain";
  EXPECT_EQ(calls_after_release.load(), 0);
}

// The watch limit is lowered inside a user namespace of a child process, which leaves the
// machine's own limit alone. The child runs the test below with the variable set.
constexpr const char* kLimitChildVariable = "VANTREL_WATCH_LIMIT_CHILD";

TEST(FsWatcher, WatchLimitIsReportedOnceAndTheRestKeepsWorking) {
  // A trial run finds out whether a user namespace can be made here; -r maps the user to root
  // inside it, which the child needs to write the limit.
  if (std::system("unshare -Ur true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "user namespaces are not available to lower the watch limit safely";
  }
  TempDir out;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  const std::string command =
      fmt::format("{}=1 unshare -Ur '{}' --gtest_filter=FsWatcherLimitChild.* >'{}' 2>&1", kLimitChildVariable, exe,
                  path_in(out, "log"));
  const int status = std::system(command.c_str());
  std::ifstream log(path_in(out, "log"));
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_EQ(status, 0) << text;
  // The exit status alone is not enough: a filter that matches no test, or a skipped child, also
  // ends with 0.
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

TEST(FsWatcherLimitChild, Run) {
  if (std::getenv(kLimitChildVariable) == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  std::ofstream("/proc/sys/user/max_inotify_watches") << 20;
  // Read back because a failed stream write goes unnoticed.
  ASSERT_EQ(read_proc_int("/proc/sys/user/max_inotify_watches"), 20);
  TempDir tree;
  // This makes 121 folders with the root, of which 20 can be watched; the other 101 cannot, yet
  // one error is expected for all of them.
  for (int i = 0; i < 60; ++i) tree.mkdir(fmt::format("d{}/sub", i));
  Recorder recorder;
  auto watcher = start(recorder, tree.str());
  ASSERT_TRUE(recorder.wait_until([&] { return !recorder.errors().empty(); }));
  tree.write("root-file", "x");
  EXPECT_TRUE(recorder.wait_for_change(create(path_in(tree, "root-file"))));
  const auto errors = recorder.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].kind, ErrorKind::kWatchLimit);
  EXPECT_EQ(testing::process_inotify_watches(), 20u);
}

}  // namespace
}  // namespace vantrel::fs_watcher
