// vantrel-headless: the whole core driven through its command table, without a window.
//
// Reads JSON lines {"id":…,"cmd":…,"args":{…}} on standard input and dispatches each as soon as
// it is read. Writes JSON lines, each flushed as it happens:
//   {"id":…,"ok":…} / {"id":…,"err":…}   one per answer
//   {"event":name,"payload":…}           one per event the core emits
//   {"clipboard":text}                   one per clipboard write
// Standard output carries only these lines: the log and the plain lines some services print
// go to standard error. At the end of input it waits for every started command, stops the
// watcher, writes the stores once more and exits.
//
//   vantrel-headless [--data-dir DIR] [--threads N]
// Without --data-dir the stores live in a fresh temp folder removed at exit.

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_table.h"
#include "platform/clipboard/capturing_clipboard.h"
#include "platform/event_emitter.h"
#include "platform/json/json_depth.h"
#include "platform/json/json_string.h"
#include "platform/log/logger.h"
#include "platform/store/store_registry.h"
#include "platform/text/utf8.h"
#include "services/cache_service.h"
#include "services/watcher_service.h"

namespace {

using namespace vantrel;

// The protocol stream: whole lines, one writer at a time, flushed at once.
class Output {
 public:
  explicit Output(int fd) : file_(::fdopen(fd, "w")) {}
  void line(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::mutex mutex_;
  std::FILE* file_;
};

class LineEmitter : public EventEmitter {
 public:
  explicit LineEmitter(Output& out) : out_(out) {}
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::string line = "{\"event\":";
    json::append_string(line, event);
    line += ",\"payload\":" + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
    out_.line(line);
  }

 private:
  Output& out_;
};

// Counts the commands still running, so the end of input can wait for them.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) cv_.notify_all();
  }
  void wait_all() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

int usage() {
  std::cerr << "usage: vantrel-headless [--data-dir DIR] [--threads N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::filesystem::path> data_dir;
  int threads = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }

  // Keep the protocol on the original standard output; everything else printed to standard
  // output (the watcher's plain lines) goes to standard error instead.
  const int protocol_fd = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  Output out(protocol_fd);
  log::init_from_environment(log::Destination::kStderr);

  bool temporary = false;
  if (!data_dir) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-headless-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      std::perror("vantrel-headless: cannot create a temp data dir");
      return 1;
    }
    data_dir = pattern;
    temporary = true;
  }

  auto stores = std::make_shared<store::StoreRegistry>(*data_dir);
  auto emitter = std::make_shared<LineEmitter>(out);
  auto context = std::make_shared<commands::CommandContext>();
  context->app = AppHandle{stores, emitter};
  context->watcher_state = std::make_shared<services::watcher_service::WatcherState>();
  context->cache_state =
      std::make_shared<services::cache_service::CacheState>(services::cache_service::load_cache(context->app));
  context->clipboard = std::make_shared<clipboard::CapturingClipboard>([&out](const std::string& text) {
    std::string line = "{\"clipboard\":";
    json::append_string(line, text::to_utf8_lossy(text));
    out.line(line + "}");
  });
  context->pool = std::make_shared<task_pool::TaskPool>(threads);
  std::shared_ptr<const commands::CommandContext> shared_context = context;

  Pending pending;
  std::string input;
  while (std::getline(std::cin, input)) {
    if (input.empty()) continue;
    // The reader recurses per nesting level; refuse lines no request could need.
    if (json::nests_too_deep(input, /*envelope=*/1)) {
      std::string line = "{\"id\":null,\"err\":";
      json::append_string(line, "request nested too deeply");
      out.line(line + "}");
      continue;
    }
    auto request = nlohmann::json::parse(input, nullptr, false);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      std::string line = "{\"id\":null,\"err\":";
      json::append_string(line, "not a request line: expected {\"id\",\"cmd\",\"args\"}");
      out.line(line + "}");
      continue;
    }
    const std::string id = request.contains("id") ? request["id"].dump() : "null";
    const std::string args = request.contains("args") ? request["args"].dump() : "{}";
    pending.add();
    commands::dispatch_command(shared_context, request["cmd"].get<std::string>(), args,
                               [&out, &pending, id](commands::CommandAnswer answer) {
                                 out.line("{\"id\":" + id + (answer.ok ? ",\"ok\":" : ",\"err\":") + answer.json + "}");
                                 pending.done();
                               });
  }

  pending.wait_all();
  services::watcher_service::stop_watcher_internal(*context->watcher_state);
  stores->save_all();
  std::fflush(nullptr);
  if (temporary) {
    std::error_code ignored;
    std::filesystem::remove_all(*data_dir, ignored);
  }
  // Threads of the pool may still be parked; leave without running static destructors.
  std::_Exit(0);
}
