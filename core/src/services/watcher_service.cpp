#include "services/watcher_service.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "platform/event_emitter.h"
#include "platform/fs/path_calls.h"
#include "platform/log/logger.h"
#include "platform/text/utf8.h"
#include "services/file_service/ignore_list.h"

namespace vantrel::services::watcher_service {
namespace {

constexpr const char* kLogTarget = "vantrel_lib::services::watcher_service";
constexpr const char* kEventName = "files-changed-event";

void write_line(std::FILE* stream, const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stream);  // one locked write: lines never interleave
  std::fflush(stream);
}

bool is_existing_folder(const std::string& path) {
  const auto st = fs::stat_path(path);
  return st && S_ISDIR(st->st_mode);
}

}  // namespace

const char* kind_text(WatcherKind kind) {
  switch (kind) {
    case WatcherKind::kCreate: return "create";
    case WatcherKind::kModify: return "modify";
    case WatcherKind::kRemove: return "remove";
    case WatcherKind::kAny:
    case WatcherKind::kAccess:
    case WatcherKind::kOther: return "other";
  }
  return "other";
}

FileChangeEvent make_file_change_event(const std::string& path, WatcherKind kind) {
  return FileChangeEvent{text::to_utf8_lossy(path), kind_text(kind)};
}

nlohmann::ordered_json to_json(const FileChangeEvent& event) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["path"] = event.path;
  json["kind"] = event.kind;
  return json;
}

Console standard_console() {
  return Console{[](const std::string& line) { write_line(stdout, line); },
                 [](const std::string& line) { write_line(stderr, line); }};
}

WatchContext::WatchContext(AppHandle window, std::string root_path, gitignore::GitignoreMatcher ignore_matcher,
                           Console console)
    : window(std::move(window)),
      root_path(std::move(root_path)),
      ignore_matcher(std::move(ignore_matcher)),
      console(std::move(console)) {}

WatchContext::~WatchContext() {
  // A debounce thread empties the slot before it ends; only one that ended on a poisoned
  // lock leaves its handle behind, and a joinable std::thread must not be destroyed.
  if (auto& handle = debounce_thread.unguarded(); handle && handle->joinable()) handle->detach();
}

void handle_change(const std::shared_ptr<WatchContext>& context,
                   const std::expected<fs_watcher::Event, fs_watcher::Error>& change) {
  if (!change) {
    context->console.err("Watch error: " + change.error().diagnostic());
    return;
  }
  // The ignore test runs before any lock: one metadata query per path.
  std::vector<const std::string*> retained;
  for (const auto& path : change->paths) {
    if (!file_service::is_ignored(context->ignore_matcher, context->root_path, path)) retained.push_back(&path);
  }
  if (retained.empty()) return;

  try {
    context->pending_events.with_lock([&](auto& pending) {
      for (const std::string* path : retained) pending.insert_or_assign(*path, change->kind);
      const auto now = std::chrono::steady_clock::now();
      context->last_event_time.with_lock([&](auto& last) { last = now; });
      context->debounce_thread.with_lock([&](auto& slot) {
        if (!slot) slot.emplace(run_debounce, context);  // a failure here ends the program below
      });
    });
  } catch (const std::exception& e) {
    // A poisoned lock or a debounce thread that cannot be created: the recorded changes can
    // no longer be trusted to reach the window, which is fatal for the program.
    std::fprintf(stderr, "fatal: folder watcher change handler: %s\n", e.what());
    std::abort();
  }
}

void run_debounce(std::shared_ptr<WatchContext> context) {
  try {
    const auto step = context->debounce_duration / 5;
    for (;;) {
      std::this_thread::sleep_for(step);
      const auto elapsed =
          context->last_event_time.with_lock([](auto& last) { return std::chrono::steady_clock::now() - last; });
      if (elapsed >= context->debounce_duration) break;
    }
    auto taken = context->pending_events.with_lock([&](auto& pending) {
      auto batch = std::exchange(pending, {});
      // Emptied while `pending_events` is held: a change recorded after this starts a new
      // thread and a new batch.
      context->debounce_thread.with_lock([](auto& slot) {
        if (slot) slot->detach();
        slot.reset();
      });
      return batch;
    });
    if (taken.empty()) return;

    context->console.out(fmt::format("Emitting after debounce: {} file events", taken.size()));
    nlohmann::ordered_json payload = nlohmann::ordered_json::array();
    for (const auto& [path, kind] : taken) payload.push_back(to_json(make_file_change_event(path, kind)));
    if (context->window.emitter) {
      try {
        context->window.emitter->emit(kEventName, payload);
      } catch (...) {
        // A failed emit drops the batch; it is not sent again.
      }
    }
  } catch (const sync::PoisonedLock& e) {
    // Fatal for this thread only: it ends without emitting.
    context->console.err(fmt::format("folder watcher debounce thread ended: {}", e.what()));
  }
}

WatcherState::WatcherState(Console console) : console_(std::move(console)) {}

std::optional<std::string> WatcherState::watched_folder() {
  return watcher_.with_lock([](auto& slot) -> std::optional<std::string> {
    if (!slot) return std::nullopt;
    return slot->context->root_path;
  });
}

std::expected<void, std::string> start_watcher_internal(const AppHandle& window, const std::string& path,
                                                        WatcherState& state) {
  if (!is_existing_folder(path)) return std::unexpected(fmt::format("Not a directory: {}", path));

  std::ostringstream warnings;
  auto matcher = file_service::build_ignore_list(path, warnings);
  if (const std::string text = warnings.str(); !text.empty()) {
    state.console().err(text.ends_with('\n') ? text.substr(0, text.size() - 1) : text);
  }
  if (!matcher) return std::unexpected(matcher.error());

  auto context = std::make_shared<WatchContext>(window, path, std::move(*matcher), state.console());
  auto watcher = fs_watcher::Watcher::create(
      [context](const std::expected<fs_watcher::Event, fs_watcher::Error>& change) { handle_change(context, change); });
  if (!watcher) {
    return std::unexpected(fmt::format("Failed to create file watcher: {}", watcher.error().description()));
  }
  if (auto watching = (*watcher)->watch(path, fs_watcher::RecursiveMode::kRecursive); !watching) {
    watcher->reset();
    return std::unexpected(
        fmt::format("Failed to start watching directory '{}': {}", path, watching.error().description()));
  }

  // The replaced watcher is released while the lock is held.
  state.watcher().with_lock([&](auto& slot) { slot = RunningWatcher{std::move(*watcher), std::move(context)}; });
  static const auto logger = log::get(kLogTarget);
  logger->debug("Started watching directory: {}", path);
  return {};
}

std::expected<void, std::string> stop_watcher_internal(WatcherState& state) {
  auto taken = state.watcher().with_lock([](auto& slot) { return std::exchange(slot, std::nullopt); });
  state.console().out(taken ? "Stopped file watcher." : "No active file watcher to stop.");
  taken.reset();  // outside the lock, after printing
  return {};
}

std::expected<void, std::string> start_watching_command(const AppHandle& window, const std::string& dir_path,
                                                        WatcherState& state) {
  return start_watcher_internal(window, dir_path, state);
}

std::expected<void, std::string> stop_watching_command(WatcherState& state) { return stop_watcher_internal(state); }

}  // namespace vantrel::services::watcher_service
