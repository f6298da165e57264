// vantrel-headless: the whole core driven through its command table, without a window.
//
// Reads JSON lines {"id":…,"cmd":…,"args":{…}} on standard input and dispatches each as soon as
// it is read. Writes JSON lines, each flushed as it happens:
//   {"id":…,"ok":…} / {"id":…,"err":…}   one per answer
//   {"event":name,"payload":…}           one per event the core emits
//   {"clipboard":text}                   one per clipboard write
// Standard output carries only these lines: the log and the plain lines some services print
// go to standard error. At the end of input it waits for every started command, stops the
// watcher, writes the stores once more and exits; a stop signal (SIGTERM, SIGINT, SIGHUP)
// writes the stores too, then ends it with status 128 + the signal.
//
//   vantrel-headless [--data-dir DIR] [--threads N]
// Without --data-dir the stores live in a fresh temp folder removed at exit.

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "commands/call_envelope.h"
#include "commands/command_table.h"
#include "platform/clipboard/capturing_clipboard.h"
#include "platform/event_emitter.h"
#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/fs/temp_files.h"
#include "platform/json/json_string.h"
#include "platform/log/logger.h"
#include "platform/store/store_registry.h"
#include "platform/text/utf8.h"
#include "platform/thread/stop_signals.h"
#include "services/cache_service.h"
#include "services/watcher_service.h"

namespace {

using namespace vantrel;

// The protocol stream: whole lines, one writer at a time, flushed at once.
class Output {
 public:
  explicit Output(int fd) : file_(::fdopen(fd, "w")) {}

  // Writes the pieces as one line.
  void line(std::initializer_list<std::string_view> pieces) {
    std::lock_guard lock(mutex_);
    for (std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), file_);
    end_line();
  }

  // Writes `prefix`, `text` as a JSON string (ill-formed UTF-8 replaced by U+FFFD), `suffix`, as
  // one line. The text is escaped a slice at a time straight to the stream, so a large text
  // costs no copy of its own size.
  void line_with_string(std::string_view prefix, const std::string& text, std::string_view suffix) {
    std::string replaced;
    std::string_view valid(text);
    if (!text::is_valid_utf8(valid)) valid = replaced = text::to_utf8_lossy(text);
    constexpr size_t kSlice = 1 << 20;
    std::string escaped;
    escaped.reserve(kSlice + kSlice / 8);
    std::lock_guard lock(mutex_);
    std::fwrite(prefix.data(), 1, prefix.size(), file_);
    std::fputc('"', file_);
    for (size_t at = 0; at < valid.size(); at += kSlice) {
      escaped.clear();
      json::append_escaped(escaped, valid.substr(at, kSlice));
      std::fwrite(escaped.data(), 1, escaped.size(), file_);
    }
    std::fputc('"', file_);
    std::fwrite(suffix.data(), 1, suffix.size(), file_);
    end_line();
  }

 private:
  void end_line() {
    std::fputc('\n', file_);
    std::fflush(file_);
  }

  std::mutex mutex_;
  std::FILE* file_;
};

class LineEmitter : public EventEmitter {
 public:
  explicit LineEmitter(Output& out) : out_(out) {}
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::string name;
    json::append_string(name, event);
    const std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out_.line({"{\"event\":", name, ",\"payload\":", text, "}"});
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

// Lines of standard input, read straight from its descriptor in large blocks: a line is cut out
// of the block with one search, not taken a character at a time through the stream that
// standard input shares with C stdio. A line longer than a block is read into the buffer that
// then becomes the line, so a large call is held once.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its line feed; at the end of input the text after the last line
  // feed, if any; false once nothing is left (or on a read error).
  bool next(std::string& line) {
    size_t lf;
    while ((lf = buffer_.find('\n', scanned_)) == std::string::npos) {
      scanned_ = buffer_.size();
      if (ended_ || !read_more()) {
        if (start_ == buffer_.size()) return false;
        take(line, buffer_.size(), buffer_.size());
        return true;
      }
    }
    take(line, lf, lf + 1);
    return true;
  }

 private:
  static constexpr size_t kBlock = 1 << 16;

  // Appends one block read from the descriptor (retried on EINTR); false at the end of input.
  bool read_more() {
    if (start_ > 0) {
      buffer_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }
    const size_t had = buffer_.size();
    buffer_.resize(had + kBlock);
    ssize_t got;
    do {
      got = ::read(fd_, buffer_.data() + had, kBlock);
    } while (got < 0 && errno == EINTR);
    buffer_.resize(had + static_cast<size_t>(got > 0 ? got : 0));
    ended_ = got <= 0;
    return !ended_;
  }

  // Hands out buffer_[start_, end) as `line` and goes on at `next`.
  void take(std::string& line, size_t end, size_t next) {
    if (end - start_ > kBlock) {
      std::string rest(buffer_, next);
      line = std::move(buffer_);
      line.resize(end);
      line.erase(0, start_);
      buffer_ = std::move(rest);
      start_ = scanned_ = 0;
      return;
    }
    line.assign(buffer_, start_, end - start_);
    start_ = scanned_ = next;
  }

  int fd_;
  std::string buffer_;  // buffer_[start_, size()) is read and not yet handed out
  size_t start_ = 0;
  size_t scanned_ = 0;  // buffer_[start_, scanned_) holds no line feed
  bool ended_ = false;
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
    auto made = fs::make_temp_folder("vantrel-headless-");
    if (!made) {
      std::cerr << "vantrel-headless: cannot create a temp data dir: " << fs::os_error_text(made.error()) << "\n";
      return 1;
    }
    data_dir = std::move(*made);
    temporary = true;
  }

  auto stores = std::make_shared<store::StoreRegistry>(*data_dir);
  // Asked to stop (SIGTERM, SIGINT, SIGHUP), the harness still writes the stores (and waits for
  // the token cache's last write) before it ends. Before any other thread starts.
  thread::finish_on_stop_signal([&stores, &data_dir, temporary] {
    stores->save_all();
    if (temporary) (void)fs::remove_tree(data_dir->string());
  });
  auto emitter = std::make_shared<LineEmitter>(out);
  auto context = std::make_shared<commands::CommandContext>();
  context->app = AppHandle{stores, emitter};
  context->watcher_state = std::make_shared<services::watcher_service::WatcherState>();
  context->cache_state =
      std::make_shared<services::cache_service::CacheState>(services::cache_service::load_cache(context->app));
  // Keeps only the last text, as the system clipboard does.
  context->clipboard = std::make_shared<clipboard::CapturingClipboard>(
      [&out](const std::string& text) { out.line_with_string("{\"clipboard\":", text, "}"); });
  context->pool = std::make_shared<task_pool::TaskPool>(threads);
  commands::finish_commands_at_exit(*context);
  std::shared_ptr<const commands::CommandContext> shared_context = context;

  std::string not_a_request;
  json::append_string(not_a_request, "not a request line: expected {\"id\",\"cmd\",\"args\"}");
  const std::string_view kNotARequest = not_a_request;

  Pending pending;
  LineReader lines(STDIN_FILENO);
  std::string input;
  while (lines.next(input)) {
    if (input.empty()) continue;
    // Read as the window reads a page call: the id is echoed exactly as it was sent, and the
    // arguments are read once, by the command table, which answers what it cannot read (also
    // nesting deeper than the core reads). The line's text is not needed afterwards.
    auto call = commands::read_call_envelope(input);
    std::string().swap(input);
    if (!call) {
      out.line({"{\"id\":", call.error().id, ",\"err\":", kNotARequest, "}"});
      continue;
    }
    pending.add();
    commands::dispatch_command(shared_context, std::move(call->cmd), std::move(call->args),
                               [&out, &pending, id = std::move(call->id)](commands::CommandAnswer answer) {
                                 out.line({"{\"id\":", id, answer.ok ? ",\"ok\":" : ",\"err\":", answer.json, "}"});
                                 pending.done();
                               });
  }

  pending.wait_all();
  services::watcher_service::stop_watcher_internal(*context->watcher_state);
  stores->save_all();
  std::fflush(nullptr);
  if (temporary) {
    (void)fs::remove_tree(data_dir->string());
  }
  // Threads of the pool may still be parked; leave without running static destructors.
  std::_Exit(0);
}
