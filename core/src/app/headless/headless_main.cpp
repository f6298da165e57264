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
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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

// Reads a request line into a JSON value in one pass, and keeps the source text of a top-level
// "id" that is a number beyond the 64-bit integers (the reader makes it a double), so that the
// id is echoed exactly as it was sent.
class RequestReader {
 public:
  using Dom = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  using string_t = nlohmann::json::string_t;

  explicit RequestReader(nlohmann::json& result) : dom_(result, false) {}

  bool null() { return value(dom_.null()); }
  bool boolean(bool v) { return value(dom_.boolean(v)); }
  bool number_integer(nlohmann::json::number_integer_t v) { return value(dom_.number_integer(v)); }
  bool number_unsigned(nlohmann::json::number_unsigned_t v) { return value(dom_.number_unsigned(v)); }
  bool number_float(nlohmann::json::number_float_t v, const string_t& raw) {
    if (depth_ == 1 && at_id_) id_text_ = raw;
    return value(dom_.number_float(v, raw));
  }
  bool string(string_t& v) { return value(dom_.string(v)); }
  bool binary(nlohmann::json::binary_t& v) { return value(dom_.binary(v)); }
  bool start_object(std::size_t n) {
    at_id_ = false;
    ++depth_;
    return dom_.start_object(n);
  }
  bool key(string_t& k) {
    if (depth_ == 1) {
      at_id_ = k == "id";
      if (at_id_) id_text_.reset();  // a later "id" replaces an earlier one, as in the value
    }
    return dom_.key(k);
  }
  bool end_object() {
    --depth_;
    return value(dom_.end_object());
  }
  bool start_array(std::size_t n) {
    at_id_ = false;
    ++depth_;
    return dom_.start_array(n);
  }
  bool end_array() {
    --depth_;
    return value(dom_.end_array());
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }

  // The source text of the id when the reader turned it into a double.
  const std::optional<std::string>& id_text() const { return id_text_; }

 private:
  bool value(bool ok) {
    at_id_ = false;
    return ok;
  }

  Dom dom_;
  int depth_ = 0;
  bool at_id_ = false;
  std::optional<std::string> id_text_;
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
  // Keeps only the last text, as the system clipboard does.
  context->clipboard = std::make_shared<clipboard::CapturingClipboard>(
      [&out](const std::string& text) { out.line_with_string("{\"clipboard\":", text, "}"); });
  context->pool = std::make_shared<task_pool::TaskPool>(threads);
  std::shared_ptr<const commands::CommandContext> shared_context = context;

  Pending pending;
  std::string input;
  while (std::getline(std::cin, input)) {
    if (input.empty()) continue;
    // The reader recurses per nesting level; refuse lines no request could need.
    if (json::nests_too_deep(input, /*envelope=*/1)) {
      std::string error;
      json::append_string(error, "request nested too deeply");
      out.line({"{\"id\":null,\"err\":", error, "}"});
      continue;
    }
    nlohmann::json request;
    RequestReader reader(request);
    const bool parsed = nlohmann::json::sax_parse(input, &reader, nlohmann::json::input_format_t::json, true, false);
    // The line is read: its text is not needed any more, only the value.
    std::string().swap(input);
    if (!parsed || !request.is_object()) {
      std::string error;
      json::append_string(error, "not a request line: expected {\"id\",\"cmd\",\"args\"}");
      out.line({"{\"id\":null,\"err\":", error, "}"});
      continue;
    }
    const auto id_member = request.find("id");
    std::string id = "null";
    if (reader.id_text()) {
      id = *reader.id_text();
    } else if (id_member != request.end()) {
      id = id_member->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    const auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
      std::string error;
      json::append_string(error, "not a request line: expected {\"id\",\"cmd\",\"args\"}");
      out.line({"{\"id\":", id, ",\"err\":", error, "}"});
      continue;
    }
    // As in the window: absent or null arguments are an empty object; anything else is handed
    // to the command table as it is, which refuses what it cannot read.
    nlohmann::json args = nlohmann::json::object();
    if (auto given = request.find("args"); given != request.end() && !given->is_null()) args = std::move(*given);
    pending.add();
    commands::dispatch_command_with_value(shared_context, cmd->get<std::string>(), std::move(args),
                                          [&out, &pending, id](commands::CommandAnswer answer) {
                                            out.line({"{\"id\":", id, answer.ok ? ",\"ok\":" : ",\"err\":",
                                                      answer.json, "}"});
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
