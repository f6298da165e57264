#include "shell/page_reply.h"

#include <webkit2/webkit2.h>

#include <malloc.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/log/logger.h"
#include "shell/main_thread.h"

namespace vantrel::shell {
namespace {

// An answer at least this large leaves enough freed memory behind to be worth giving back.
constexpr std::size_t kTrimAfterAnswerBytes = 1 << 20;

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::shell");
  return instance;
}

// The answer of one page call, owned until it is delivered on the main thread. Every copy of the
// call's Reply shares one of these.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered_.exchange(true)) {
      send(reply_, js_, {false, "\"the command ended without an answer\""});
    }
  }

  void answer(commands::CommandAnswer answer) {
    if (answered_.exchange(true)) {
      logger()->error("a page call was answered twice; the second answer is dropped");
      return;
    }
    send(reply_, js_, std::move(answer));
  }

 private:
  static void send(WebKitScriptMessageReply* reply, JSCContext* js, commands::CommandAnswer answer) {
    post_to_main([reply, js, answer = std::move(answer)]() {
      deliver(reply, js, answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  // The answer travels to the page as one JSON text {"ok","value"} that the page runtime parses:
  // building the value as an object graph here would keep a copy of every large answer (a
  // whole tree) in this process's script heap.
  static void deliver(WebKitScriptMessageReply* reply, JSCContext* js, const commands::CommandAnswer& answer) {
    const std::string value = answer.json.empty() ? "null" : answer.json;
    std::string envelope = std::string("{\"ok\":") + (answer.ok ? "true" : "false") + ",\"value\":" + value + "}";
    if (!g_utf8_validate(envelope.data(), static_cast<gssize>(envelope.size()), nullptr)) {
      logger()->error("a command answer is not valid UTF-8");
      envelope = R"({"ok":false,"value":"the command's answer is not valid UTF-8"})";
    }
    JSCValue* result = jsc_value_new_string(js, envelope.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    // A large answer leaves its working memory freed in the allocator's arenas of the task
    // threads; give it back to the system rather than keep it for the whole run.
    if (answer.json.size() >= kTrimAfterAnswerBytes) malloc_trim(0);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::atomic<bool> answered_{false};
};

}  // namespace

commands::Reply page_reply(WebKitScriptMessageReply* reply, JSCContext* js) {
  auto pending = std::make_shared<PendingReply>(reply, js);
  return [pending](commands::CommandAnswer answer) { pending->answer(std::move(answer)); };
}

}  // namespace vantrel::shell
