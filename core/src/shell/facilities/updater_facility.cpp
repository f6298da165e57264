/*
 * Checks for updates and installs them on detached threads, so the network and file work does not
 * block the caller. A check stores what it found in the shared state under a new id, and an
 * install looks that id up again. The mutex guards the id table, and an atomic flag admits one
 * install at a time. Replies are called from the worker threads, while progress messages are
 * posted to the main thread.
 */
#include "shell/facilities/updater_facility.h"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <thread>

#include "platform/fs/path_calls.h"
#include "platform/log/logger.h"
#include "shell/main_thread.h"

namespace vantrel::shell {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::shell::updater");
  return instance;
}

// Delivers one message to a page callback (a progress channel) on the main thread.
void send_to_channel(Application* app, std::uint32_t channel, const nlohmann::json& message) {
  // The message is turned into text here, so the posted closure owns all it needs and the WebKit
  // calls run on the main thread.
  std::string text = message.dump();
  post_to_main([app, channel, text = std::move(text)] {
    // The view may be gone by the time this runs; the message is then dropped.
    if (!app->view()) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    // The values travel as named arguments, which the script sees as `id` and `message`, so the
    // text needs no escaping as JavaScript source.
    g_variant_dict_insert(&args, "id", "u", channel);
    g_variant_dict_insert(&args, "message", "s", text.c_str());
    webkit_web_view_call_async_javascript_function(
        app->view(),
        "const ipc = window.__VANTREL_IPC__; if (ipc) ipc.runCallback(id, JSON.parse(message));", -1,
        g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

std::optional<std::uint32_t> read_id(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

}  // namespace

UpdaterFacility::UpdaterFacility(UpdaterFacilityOptions options) : options_(std::move(options)) {}

void UpdaterFacility::init(Application& app) {
  const UpdaterConfig& config = app.context().updater;
  // Endpoints given in the options switch the updater on even when the context has it inactive.
  if (!config.active && options_.endpoints.empty()) {
    unusable_ = "the updater is not active";
    return;
  }
  updater::UpdaterSettings settings;
  settings.endpoints = options_.endpoints.empty() ? config.endpoints : options_.endpoints;
  settings.pubkey = options_.pubkey.value_or(config.pubkey);
  settings.current_version = options_.current_version.value_or(app.context().version);
  settings.manifest_options.ca_file = options_.ca_file;
  settings.package_options.ca_file = options_.ca_file;
  // Built after the version is settled, so an overridden version shows here too: with no package
  // name and version 1.2.0 this is "vantrel/1.2.0".
  settings.manifest_options.user_agent = settings.package_options.user_agent =
      fmt::format("{}/{}", app.context().package_name.empty() ? "vantrel" : app.context().package_name,
                  settings.current_version);
  auto made = updater::Updater::create(std::move(settings));
  if (!made) {
    unusable_ = made.error();
    logger()->error("the updater cannot work: {}", unusable_);
    return;
  }
  updater_ = std::make_shared<const updater::Updater>(std::move(*made));
  // The program as started: resolved now, before an update can replace the file.
  if (options_.installed) {
    // If neither source gives a path, installed_ stays empty; checks still work, but an install is
    // refused.
    installed_ = *options_.installed;
  } else if (auto program = fs::read_link("/proc/self/exe")) {
    installed_ = std::move(*program);
  }
}

void UpdaterFacility::handle(Application& app, FacilityCall call) {
  const std::string prefix = "invalid args for command plugin:updater|" + call.command + ": ";
  if (call.command != "check" && call.command != "download_and_install") {
    return call.reply(error_answer(fmt::format("Command plugin:updater|{} not found", call.command)));
  }
  if (!updater_) return call.reply(error_answer(fmt::format("updates are unavailable: {}", unusable_)));

  if (call.command == "check") {
    // The thread holds its own references to the updater and the shared state rather than `this`,
    // so both live until it ends.
    std::thread([updater = updater_, shared = shared_, reply = std::move(call.reply)] {
      auto found = updater->check();
      if (!found) {
        logger()->error("update check failed: {}", found.error());
        return reply(error_answer(found.error()));
      }
      // The result has two levels: an error above, or a successful check with an empty optional,
      // meaning there is nothing to offer.
      if (!found->has_value()) return reply(ok_answer(nullptr));
      updater::UpdateInfo& info = **found;
      nlohmann::json answer = {{"currentVersion", info.current_version},
                               {"version", info.version},
                               {"date", info.date ? nlohmann::json(*info.date) : nlohmann::json(nullptr)},
                               {"body", info.body},
                               {"rawJson", info.raw_json}};
      {
        // The answer has already copied its fields, since the info is moved into the table here.
        // The entry is in place before the reply, so the page can use the id at once; the reply
        // itself is sent after the lock is released.
        std::lock_guard lock(shared->mutex);
        const std::uint32_t rid = shared->next_rid++;
        answer["rid"] = rid;
        shared->updates.emplace(rid, std::move(info));
      }
      reply(ok_answer(answer));
    }).detach();
    return;
  }

  const auto rid = read_id(call.args, "rid");
  if (!rid) return call.reply(error_answer(prefix + "\"rid\" must be a resource id"));
  // The channel is optional: without a valid id the install runs and only the progress messages
  // are left out.
  const auto channel = read_id(call.args, "onEvent");
  updater::UpdateInfo info;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->updates.find(*rid);
    if (it == shared_->updates.end()) return call.reply(error_answer(fmt::format("no update with the resource id {}", *rid)));
    // Copied under the lock, so the install does not depend on the table entry while it runs.
    info = it->second;
  }
  // exchange sets the flag and returns its old value in one step, so of two calls arriving
  // together only one sees false. From here on, a path that ends the install has to clear the flag
  // again.
  if (shared_->installing.exchange(true)) return call.reply(error_answer("an update is already being installed"));
  if (installed_.empty()) {
    shared_->installing = false;
    return call.reply(error_answer("cannot tell where the running program is installed"));
  }
  std::thread([app = &app, updater = updater_, shared = shared_, rid = *rid, info = std::move(info), channel,
               installed = installed_, reply = std::move(call.reply)] {
    using Clock = std::chrono::steady_clock;
    bool started = false;
    std::uint64_t received_so_far = 0;
    std::uint64_t reported = 0;
    auto last = Clock::now();
    auto emit = [&](nlohmann::json message) {
      if (channel) send_to_channel(app, *channel, message);
    };
    auto progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
      received_so_far = received;
      if (!started) {
        started = true;
        emit({{"event", "Started"}, {"data", {{"contentLength", total ? nlohmann::json(*total) : nlohmann::json()}}}});
      }
      const auto now = Clock::now();
      // Bytes between reports are added up: with 1000 received after 40 ms and 3000 after 120 ms,
      // the first call sends no Progress and the second sends a chunkLength of 3000. Reaching the
      // announced total reports at once, whatever the time.
      if (now - last >= std::chrono::milliseconds(100) || (total && received == *total)) {
        emit({{"event", "Progress"}, {"data", {{"chunkLength", received - reported}}}});
        reported = received;
        last = now;
      }
      return true;
    };
    logger()->info("downloading the update {} from {}", info.version, info.url);
    auto done = updater->download_and_install(info, installed, progress);
    shared->installing = false;
    // On failure the table entry stays, so the page can try again with the same id.
    if (!done) {
      logger()->error("update failed: {}", done.error());
      return reply(error_answer(done.error()));
    }
    {
      // The update is in place: its resource id has done its work.
      std::lock_guard lock(shared->mutex);
      shared->updates.erase(rid);
    }
    // If progress was never called, the page still gets Started, with a length of 0, before
    // Finished.
    if (!started) emit({{"event", "Started"}, {"data", {{"contentLength", received_so_far}}}});  // an empty body
    // Without an announced length the last bytes may not have been reported yet.
    if (received_so_far > reported) emit({{"event", "Progress"}, {"data", {{"chunkLength", received_so_far - reported}}}});
    emit({{"event", "Finished"}});
    logger()->info("update {} installed in {}", info.version, installed.string());
    reply(ok_answer(nullptr));
  }).detach();
}

}  // namespace vantrel::shell
