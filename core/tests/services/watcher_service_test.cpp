#include "services/watcher_service.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/event_emitter.h"
#include "platform/log/logger.h"
#include "services/file_service/ignore_list.h"
#include "support/proc_self.h"
#include "support/temp_dir.h"

namespace vantrel::services::watcher_service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::TempDir;

constexpr auto kDeadline = 60s;  // generous: waits end as soon as their condition holds

// Polls `condition` every 10 ms until it holds or the deadline passes.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds deadline = kDeadline) {
  const auto end = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One emitted batch: its entries by path, and when it was emitted.
struct Batch {
  std::map<std::string, std::string> kinds;  // path -> kind
  size_t size = 0;                           // number of array elements
  std::string json;
  Clock::time_point at;
};

class RecordingEmitter : public EventEmitter {
 public:
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    Batch batch{{}, payload.size(), payload.dump(), Clock::now()};
    EXPECT_EQ(event, "files-changed-event");
    for (const auto& entry : payload) batch.kinds[entry.at("path").get<std::string>()] = entry.at("kind").get<std::string>();
    std::lock_guard lock(mutex_);
    attempts_.push_back(std::move(batch));
    if (failures_to_give_ > 0) {
      --failures_to_give_;
      throw std::runtime_error("the window is gone");
    }
  }
  void fail_next(int count) {
    std::lock_guard lock(mutex_);
    failures_to_give_ = count;
  }
  // Every emit call, also the failed ones.
  std::vector<Batch> batches() {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  bool wait_for_batches(size_t count) {
    return eventually([&] { return batches().size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::vector<Batch> attempts_;  // guarded by mutex_
  int failures_to_give_ = 0;     // guarded by mutex_
};

class CapturedConsole {
 public:
  Console console() {
    return Console{[this](const std::string& line) { add(out_, line); }, [this](const std::string& line) { add(err_, line); }};
  }
  std::vector<std::string> out() { return get(out_); }
  std::vector<std::string> err() { return get(err_); }

 private:
  void add(std::vector<std::string>& lines, const std::string& line) {
    std::lock_guard lock(mutex_);
    lines.push_back(line);
  }
  std::vector<std::string> get(const std::vector<std::string>& lines) {
    std::lock_guard lock(mutex_);
    return lines;
  }
  std::mutex mutex_;
  std::vector<std::string> out_;  // guarded by mutex_
  std::vector<std::string> err_;  // guarded by mutex_
};

// A workspace folder, a window that records its events, a console that records its lines
// and the managed state. Declared in this order so that the state (and its watcher) goes
// first; tests wait for every batch they cause before they end.
struct Harness {
  TempDir dir;
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>();
  AppHandle window{nullptr, emitter};
  CapturedConsole console;
  WatcherState state{console.console()};

  std::string path(const std::string& rel) const { return dir / rel; }
  void start() {
    auto started = start_watcher_internal(window, dir.str(), state);
    ASSERT_TRUE(started.has_value()) << started.error();
  }
  // The kinds of a batch, with paths made relative to the workspace.
  std::map<std::string, std::string> relative(const Batch& batch) const {
    std::map<std::string, std::string> out;
    for (const auto& [p, kind] : batch.kinds) {
      out[p.rfind(dir.str() + "/", 0) == 0 ? p.substr(dir.str().size() + 1) : p] = kind;
    }
    return out;
  }
};

using Kinds = std::map<std::string, std::string>;

TEST(WatcherService, FileChangeEventJsonAndKindTexts) {
  const std::vector<std::pair<WatcherKind, std::string>> cases = {
      {WatcherKind::kCreate, "create"}, {WatcherKind::kModify, "modify"}, {WatcherKind::kRemove, "remove"},
      {WatcherKind::kOther, "other"},   {WatcherKind::kAny, "other"},     {WatcherKind::kAccess, "other"},
  };
  for (const auto& [kind, text] : cases) EXPECT_EQ(kind_text(kind), text);
  EXPECT_EQ(to_json(make_file_change_event("/w/caf\xC3\xA9 \xFF.txt", WatcherKind::kModify)).dump(),
            "{\"path\":\"/w/caf\xC3\xA9 \xEF\xBF\xBD.txt\",\"kind\":\"modify\"}");
}

TEST(WatcherService, OneBatchWithOneEntryPerPathAndTheLaterKind) {
  Harness h;
  h.dir.write("gone", "x");
  h.start();
  h.dir.write("a", "content");  // created, then written: "modify"
  h.dir.mkdir("d");
  const auto before_last_change = Clock::now();
  std::filesystem::remove(h.path("gone"));

  ASSERT_TRUE(h.emitter->wait_for_batches(1));
  const Batch batch = h.emitter->batches()[0];
  EXPECT_EQ(h.relative(batch), (Kinds{{"a", "modify"}, {"d", "create"}, {"gone", "remove"}})) << batch.json;
  EXPECT_EQ(batch.size, 3u);
  EXPECT_GE(batch.at - before_last_change, 500ms);
  EXPECT_EQ(h.console.out(), std::vector<std::string>{"Emitting after debounce: 3 file events"});
  EXPECT_TRUE(h.console.err().empty());
}

TEST(WatcherService, IgnoreRulesAskAboutThePathItself) {
  Harness h;
  for (const char* folder : {".git", "node_modules/pkg", "sub/deep", "sub/node_modules"}) h.dir.mkdir(folder);
  h.start();
  h.dir.write("x.log", "x");              // "*.log" at the root
  h.dir.write("sub/deep/y.log", "x");     // ... and at any depth
  h.dir.write("sub/.DS_Store", "x");      // ".DS_Store" at any depth
  h.dir.mkdir("build");                   // an existing folder matching "build/"
  h.dir.write(".git/HEAD", "x");          // inside an ignored folder: reported
  h.dir.write("node_modules/pkg/i.js", "x");
  std::filesystem::remove(h.path("sub/node_modules"));  // gone, so asked about as a file: reported

  ASSERT_TRUE(h.emitter->wait_for_batches(1));
  EXPECT_EQ(h.relative(h.emitter->batches()[0]),
            (Kinds{{".git/HEAD", "modify"}, {"node_modules/pkg/i.js", "modify"}, {"sub/node_modules", "remove"}}));
}

// The handler called directly, as the platform watcher calls it.
TEST(WatcherService, HandlerRecordsOnlyRetainedPathsAndKeepsOtherFormsAsGiven) {
  TempDir dir;
  auto emitter = std::make_shared<RecordingEmitter>();
  CapturedConsole console;
  auto matcher = file_service::build_ignore_list(dir.str());
  ASSERT_TRUE(matcher.has_value());
  auto context = std::make_shared<WatchContext>(AppHandle{nullptr, emitter}, dir.str(), *matcher, console.console());
  const auto started_at = context->last_event_time.with_lock([](auto& t) { return t; });
  const auto change = [](WatcherKind kind, std::vector<std::string> paths) {
    fs_watcher::Event event;
    event.kind = kind;
    event.paths = std::move(paths);
    return std::expected<fs_watcher::Event, fs_watcher::Error>(event);
  };

  handle_change(context, change(WatcherKind::kCreate, {dir / "a.log", dir / "sub/.DS_Store", "/elsewhere/real/b.log"}));
  EXPECT_TRUE(context->pending_events.with_lock([](auto& p) { return p.empty(); }));
  EXPECT_EQ(context->last_event_time.with_lock([](auto& t) { return t; }), started_at);
  EXPECT_FALSE(context->debounce_thread.with_lock([](auto& slot) { return slot.has_value(); }));

  // A path under another form of the root is matched whole and kept in the form given.
  handle_change(context, change(WatcherKind::kCreate, {dir / "x.txt", "/elsewhere/real/c.txt", dir / "d.log"}));
  handle_change(context, change(WatcherKind::kModify, {dir / "x.txt"}));
  handle_change(context, change(WatcherKind::kOther, {dir.str()}));  // a rescan request names the root
  EXPECT_EQ(context->pending_events.with_lock([](auto& p) { return p.size(); }), 3u);
  EXPECT_TRUE(context->debounce_thread.with_lock([](auto& slot) { return slot.has_value(); }));

  fs_watcher::Error error = fs_watcher::error_from_errno(ENOSPC, {dir / "deep"});
  handle_change(context, std::unexpected(error));
  EXPECT_EQ(console.err(), std::vector<std::string>{"Watch error: " + error.diagnostic()});

  ASSERT_TRUE(emitter->wait_for_batches(1));
  EXPECT_EQ(emitter->batches()[0].kinds,
            (Kinds{{dir / "x.txt", "modify"}, {"/elsewhere/real/c.txt", "create"}, {dir.str(), "other"}}));
  EXPECT_TRUE(eventually([&] { return context.use_count() == 1; })) << "the debounce thread ended";
  EXPECT_FALSE(context->debounce_thread.with_lock([](auto& slot) { return slot.has_value(); }));
}

TEST(WatcherService, StartAndStopTextsAndAFailedStartLeavesTheWatcherRunning) {
  std::ostringstream log_lines, log_warnings;
  log::init("info,vantrel_lib::services::watcher_service=debug", false,
            std::make_shared<spdlog::sinks::ostream_sink_mt>(log_lines), log_warnings);
  Harness h;
  h.dir.write("file", "x");
  h.dir.write(".gitignore", "*.tmp\n");
  EXPECT_TRUE(stop_watcher_internal(h.state).has_value());
  h.start();
  EXPECT_NE(log_lines.str().find("DEBUG vantrel_lib::services::watcher_service: Started watching directory: " +
                                 h.dir.str() + "\n"),
            std::string::npos)
      << log_lines.str();
  log::init(std::nullopt, false, std::make_shared<spdlog::sinks::stdout_sink_mt>(), std::cerr);  // not our stream

  for (const std::string& bad : {h.path("file"), h.path("missing"), std::string("")}) {
    const auto result = start_watching_command(h.window, bad, h.state);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Not a directory: " + bad);
  }
  h.dir.write("after.txt", "x");
  h.dir.write("skipped.tmp", "x");  // the root .gitignore is in force
  ASSERT_TRUE(h.emitter->wait_for_batches(1));
  EXPECT_EQ(h.relative(h.emitter->batches()[0]), (Kinds{{"after.txt", "modify"}}));

  EXPECT_TRUE(stop_watching_command(h.state).has_value());
  EXPECT_TRUE(stop_watcher_internal(h.state).has_value());
  EXPECT_EQ(h.console.out(), (std::vector<std::string>{"No active file watcher to stop.",
                                                       "Emitting after debounce: 1 file events",
                                                       "Stopped file watcher.", "No active file watcher to stop."}));
  EXPECT_EQ(testing::process_inotify_watches(), 0u);
}

TEST(WatcherService, AChangeRightAfterABatchStartsANewOneAndAFailedEmitIsDropped) {
  Harness h;
  h.start();
  h.emitter->fail_next(1);
  h.dir.write("a", "x");
  ASSERT_TRUE(h.emitter->wait_for_batches(1));
  const auto before_b = Clock::now();
  h.dir.write("b", "x");
  ASSERT_TRUE(h.emitter->wait_for_batches(2));
  const auto batches = h.emitter->batches();
  EXPECT_EQ(h.relative(batches[0]), (Kinds{{"a", "modify"}}));
  EXPECT_EQ(h.relative(batches[1]), (Kinds{{"b", "modify"}})) << "the failed batch is not sent again";
  EXPECT_GE(batches[1].at - before_b, 500ms);
}

// The context of the running watch, and whether a debounce thread waits for it.
std::shared_ptr<WatchContext> running_context(WatcherState& state) {
  return state.watcher().with_lock([](auto& slot) { return slot ? slot->context : nullptr; });
}
bool waiting(const std::shared_ptr<WatchContext>& context) {
  return context->debounce_thread.with_lock([](auto& slot) { return slot.has_value(); });
}

TEST(WatcherService, AStoppedOrReplacedWatchStillEmitsItsWaitingBatch) {
  Harness h;
  h.start();
  auto first = running_context(h.state);
  h.dir.mkdir("a");  // one notification: the recorded kind is known
  ASSERT_TRUE(eventually([&] { return waiting(first); }));
  EXPECT_TRUE(stop_watcher_internal(h.state).has_value());
  ASSERT_TRUE(h.emitter->wait_for_batches(1));
  EXPECT_EQ(h.relative(h.emitter->batches()[0]), (Kinds{{"a", "create"}}));
  EXPECT_TRUE(eventually([&] { return first.use_count() == 1; })) << "the context is released";

  h.start();
  auto second = running_context(h.state);
  h.dir.mkdir("b");
  ASSERT_TRUE(eventually([&] { return waiting(second); }));
  h.start();  // replaces the watcher whose batch holds "b"
  auto third = running_context(h.state);
  h.dir.mkdir("c");
  ASSERT_TRUE(h.emitter->wait_for_batches(3));
  auto batches = h.emitter->batches();
  // The two debounce threads wait independently, so either batch may go out first.
  std::vector<Kinds> later = {h.relative(batches[1]), h.relative(batches[2])};
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, (std::vector<Kinds>{{{"b", "create"}}, {{"c", "create"}}}));

  // Only the new watcher reports.
  h.dir.mkdir("d");
  ASSERT_TRUE(h.emitter->wait_for_batches(4));
  EXPECT_EQ(h.relative(h.emitter->batches()[3]), (Kinds{{"d", "create"}}));
  EXPECT_TRUE(eventually([&] { return second.use_count() == 1 && !waiting(third); }));
  EXPECT_TRUE(second->pending_events.with_lock([](auto& p) { return p.empty(); }));
  EXPECT_EQ(h.emitter->batches().size(), 4u);
  EXPECT_EQ(h.console.out(), (std::vector<std::string>{"Stopped file watcher.", "Emitting after debounce: 1 file events",
                                                       "Emitting after debounce: 1 file events",
                                                       "Emitting after debounce: 1 file events",
                                                       "Emitting after debounce: 1 file events"}));
  EXPECT_EQ(testing::process_inotify_watches(), 5u) << "one watcher: the root and a, b, c, d";
}

TEST(WatcherService, PoisonedLocksAreFatalToWhoMeetsThem) {
  // WatcherState: the command task ends (the exception is its join error).
  Harness h;
  EXPECT_THROW(h.state.watcher().with_lock([](auto&) -> int { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  EXPECT_THROW((void)start_watcher_internal(h.window, h.dir.str(), h.state), sync::PoisonedLock);
  EXPECT_THROW((void)stop_watcher_internal(h.state), sync::PoisonedLock);
  EXPECT_EQ(testing::process_inotify_watches(), 0u) << "the new watcher was released";

  // A debounce thread ends without emitting.
  auto matcher = file_service::build_ignore_list(h.dir.str());
  ASSERT_TRUE(matcher.has_value());
  auto context = std::make_shared<WatchContext>(h.window, h.dir.str(), *matcher, h.console.console());
  fs_watcher::Event event;
  event.kind = WatcherKind::kCreate;
  event.paths = {h.dir / "x"};
  handle_change(context, event);
  EXPECT_THROW(context->last_event_time.with_lock([](auto&) -> int { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  ASSERT_TRUE(eventually([&] { return context.use_count() == 1; }));
  EXPECT_EQ(h.console.err(),
            std::vector<std::string>{"folder watcher debounce thread ended: last_event_time mutex poisoned"});
  EXPECT_TRUE(h.emitter->batches().empty());

  // The change handler ends the program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(handle_change(context, event), "fatal: folder watcher change handler: last_event_time mutex poisoned");
}

// The memory this process holds now (resident set), in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

#if defined(__SANITIZE_THREAD__)
constexpr int kBurstScale = 5;  // ThreadSanitizer slows the handler ~15x: a fifth of the burst
#else
constexpr int kBurstScale = 1;
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // their shadow memory and quarantine make RSS meaningless
#else
constexpr bool kSanitized = false;
#endif

TEST(WatcherService, BurstOfFiftyThousandFilesInTwoThousandFolders) {
  constexpr int kFolders = 2000 / kBurstScale;
  constexpr int kFilesPerFolder = 25;
  Harness h;
  h.start();
  const long rss_before = resident_kib();

  std::set<std::string> made;
  for (int d = 0; d < kFolders; ++d) {
    const std::string folder = fmt::format("g{}/f{}", d % 40, d);  // 40 groups of 50 folders
    std::filesystem::create_directories(h.path(folder));
    made.insert(folder);
    made.insert(fmt::format("g{}", d % 40));
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const std::string file = fmt::format("{}/file{}.txt", folder, f);
      std::ofstream(h.path(file)) << "content " << f;
      made.insert(file);
    }
  }
  const auto last_change = Clock::now();

  // Collect until a batch goes out after the burst ended (a slow machine may have sent
  // earlier ones while it was still running).
  std::set<std::string> reported;
  bool rescan = false;
  size_t seen = 0;
  Clock::time_point first_after{};
  ASSERT_TRUE(eventually([&] {
    const auto batches = h.emitter->batches();
    for (; seen < batches.size(); ++seen) {
      for (const auto& [p, kind] : h.relative(batches[seen])) {
        if (p == h.dir.str() && kind == "other") rescan = true;
        reported.insert(p);
      }
      if (batches[seen].at > last_change) {
        first_after = batches[seen].at;
        return true;
      }
    }
    return false;
  }));
  const long rss_after = resident_kib();
  size_t missing = 0;
  for (const auto& p : made) missing += !reported.contains(p);
  EXPECT_TRUE(missing == 0 || rescan) << missing << " paths missing and no rescan request";

  // No watch was lost: a change in the last folder made is still reported.
  const size_t batches_so_far = h.emitter->batches().size();
  h.dir.write(fmt::format("g{}/f{}/late.txt", (kFolders - 1) % 40, kFolders - 1), "x");
  ASSERT_TRUE(h.emitter->wait_for_batches(batches_so_far + 1));
  EXPECT_TRUE(h.emitter->batches().back().kinds.contains(
      h.path(fmt::format("g{}/f{}/late.txt", (kFolders - 1) % 40, kFolders - 1))));

  const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(first_after - last_change);
  std::printf("burst: %zu paths, %zu reported, rescan %s, last change to batch %lld ms, RSS +%ld KiB\n", made.size(),
              reported.size(), rescan ? "yes" : "no", static_cast<long long>(latency.count()), rss_after - rss_before);
  RecordProperty("last_change_to_batch_ms", static_cast<int>(latency.count()));
  RecordProperty("rss_growth_kib", static_cast<int>(rss_after - rss_before));
  // Bounded: the pending map and one batch of ~52 000 short paths, far below this.
  if (!kSanitized) {
    EXPECT_LT(rss_after - rss_before, 512 * 1024);
  }
  EXPECT_TRUE(stop_watcher_internal(h.state).has_value());
}

// The watch limit is lowered inside a user namespace of a child process, which leaves the
// machine's own limit alone. The child runs the test below with the variable set.
constexpr const char* kLimitChildVariable = "VANTREL_SERVICE_WATCH_LIMIT_CHILD";

TEST(WatcherService, WatchLimitPrintsOneWatchErrorAndTheRestKeepsWorking) {
  if (std::system("unshare -Ur true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "user namespaces are not available to lower the watch limit safely";
  }
  TempDir out;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  const std::string command =
      fmt::format("{}=1 unshare -Ur '{}' --gtest_filter=WatcherServiceLimitChild.* >'{}' 2>'{}'", kLimitChildVariable,
                  exe, out / "stdout", out / "stderr");
  const int status = std::system(command.c_str());
  std::ifstream child_out(out / "stdout"), child_err(out / "stderr");
  const std::string stdout_text((std::istreambuf_iterator<char>(child_out)), {});
  int watch_errors = 0;
  std::string stderr_text;
  for (std::string line; std::getline(child_err, line);) {
    stderr_text += line + "\n";
    watch_errors += line.rfind("Watch error: Error { kind: WatchLimit, ", 0) == 0;
  }
  EXPECT_EQ(status, 0) << stdout_text << stderr_text;
  EXPECT_NE(stdout_text.find("[  PASSED  ] 1 test"), std::string::npos) << stdout_text;
  EXPECT_EQ(watch_errors, 1) << stderr_text;
}

TEST(WatcherServiceLimitChild, Run) {
  if (std::getenv(kLimitChildVariable) == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  std::ofstream("/proc/sys/user/max_inotify_watches") << 20;
  TempDir dir;
  for (int i = 0; i < 60; ++i) dir.mkdir(fmt::format("d{}/sub", i));
  auto emitter = std::make_shared<RecordingEmitter>();
  WatcherState state;  // the standard console: the parent reads this process's stderr
  ASSERT_TRUE(start_watcher_internal(AppHandle{nullptr, emitter}, dir.str(), state).has_value());
  dir.write("root-file", "x");
  ASSERT_TRUE(emitter->wait_for_batches(1));
  EXPECT_EQ(emitter->batches()[0].kinds, (Kinds{{dir / "root-file", "modify"}}));
}

}  // namespace
}  // namespace vantrel::services::watcher_service
