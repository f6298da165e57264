#include "shell/facilities/process_facility.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/log/logger.h"
#include "platform/store/store_registry.h"

namespace vantrel::shell {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::shell::process");
  return instance;
}

void write_stores(Application& app) {
  if (!app.handle().stores) return;
  for (const auto& [name, error] : app.handle().stores->save_all()) {
    logger()->error("could not write the store {}: {}", name, error.describe());
  }
}

// Descriptors of this process (the web processes' sockets, watches, log files) must not leak
// into the new program.
void close_on_exec_all() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  std::error_code ec;
  program_ = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) logger()->error("cannot tell which program file runs: {}", ec.message());
  argv_ = own_arguments();
  if (argv_.empty()) argv_.push_back(program_.string());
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
  logger()->info("restarting {}", program_.string());
  std::fflush(nullptr);
  close_on_exec_all();
  std::vector<char*> argv;
  for (auto& a : argv_) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program_.c_str(), argv.data());
  const std::string why = std::strerror(errno);
  logger()->error("restart failed: {}", why);
  call.reply(error_answer(fmt::format("cannot restart {}: {}", program_.string(), why)));
}

}  // namespace vantrel::shell
