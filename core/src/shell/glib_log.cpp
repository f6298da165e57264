#include "shell/glib_log.h"

#include <glib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/log/logger.h"

namespace vantrel::shell {
namespace {

spdlog::level::level_enum level_of(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return spdlog::level::err;
  if (flags & G_LOG_LEVEL_WARNING) return spdlog::level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return spdlog::level::info;
  return spdlog::level::debug;
}

// A field's text: GLib gives a length of -1 for a NUL-terminated one.
std::string_view field_text(const GLogField& field) {
  if (!field.value) return {};
  const char* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(field.length));
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
  const auto level = level_of(flags);
  // Errors, criticals and fatal records are always written; the rest pass the filter, and a
  // level that no target passes is dropped before any field is read or logger looked up.
  const bool always = (flags & (G_LOG_FLAG_FATAL | G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0;
  if (!always && !log::may_log(level)) return G_LOG_WRITER_HANDLED;
  std::string_view domain = "glib", message;
  for (gsize i = 0; i < n_fields; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      if (auto text = field_text(fields[i]); !text.empty()) domain = text;
    } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      message = field_text(fields[i]);
    }
  }
  if (always) {
    // Written and flushed before GLib aborts after a fatal record.
    log::log_unfiltered(std::string(domain), level, message);
    return G_LOG_WRITER_HANDLED;
  }
  auto logger = log::get(std::string(domain));
  if (logger->should_log(level)) logger->log(level, "{}", message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log_to_logger() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write_record, nullptr, nullptr); });
}

}  // namespace vantrel::shell
