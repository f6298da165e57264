/*
 * Ends or replaces the running process at the page's request. The program path and arguments are
 * captured in init and used again by a restart. Both commands write the stores and flush stdio
 * first, because neither _Exit nor a replaced process image runs destructors or flushes buffers.
 */
#include "shell/facilities/process_facility.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/fs/read_file.h"
#include "platform/log/logger.h"
#include "platform/store/store_registry.h"

namespace vantrel::shell {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::shell::process");
  return instance;
}

void write_stores(Application& app) {
  // There may be no stores to write. A failed write is logged and does not hold up the exit or
  // restart.
  if (!app.handle().stores) return;
  for (const auto& [name, error] : app.handle().stores->save_all()) {
    logger()->error("could not write the store {}: {}", name, error.describe());
  }
}

// Descriptors of this process (the web processes' sockets, watches, log files) must not leak
// into the new program.
void close_on_exec_all() {
  auto stream = fs::open_dir_stream("/proc/self/fd");
  if (!stream) return;
  DIR* dir = *stream;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // Standard input, output and error stay open for the new program. This also skips "." and
    // "..", which atoi turns into 0, and the stream being read.
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

// Splits at the NUL after each argument: "app\0-v\0" gives "app" and "-v". Empty arguments in
// between are kept; an unreadable file gives an empty list.
std::vector<std::string> own_arguments() {
  const std::string all = fs::read_regular_file("/proc/self/cmdline").value_or(std::string());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void ProcessFacility::init(Application&) {
  if (auto program = fs::read_link("/proc/self/exe")) {
    program_ = std::move(*program);
  } else {
    logger()->error("cannot tell which program file runs: {}", fs::os_error_text(program.error()));
  }
  argv_ = own_arguments();
  // The new program still gets an argv[0] when the arguments could not be read.
  if (argv_.empty()) argv_.push_back(program_);
}

void ProcessFacility::handle(Application& app, FacilityCall call) {
  if (call.command == "exit") {
    int code = 0;
    if (auto it = call.args.find("code"); it != call.args.end() && it->is_number_integer()) code = it->get<int>();
    write_stores(app);
    std::fflush(nullptr);
    std::_Exit(code);
  }
  if (call.command != "restart") {
    return call.reply(error_answer(fmt::format("Command plugin:process|{} not found", call.command)));
  }
  if (program_.empty()) return call.reply(error_answer("cannot restart: the program file is unknown"));
  write_stores(app);
  logger()->info("restarting {}", program_);
  std::fflush(nullptr);
  // The flag takes effect only when the image is replaced, so after a failed restart the
  // descriptors are still open here.
  close_on_exec_all();
  // Control comes back from this call only on failure, so its result is treated as the error.
  const std::string why = fs::os_error_text(fs::replace_process_image(program_, argv_));
  logger()->error("restart failed: {}", why);
  call.reply(error_answer(fmt::format("cannot restart {}: {}", program_, why)));
}

}  // namespace vantrel::shell
