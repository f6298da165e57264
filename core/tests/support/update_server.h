#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vantrel::testing {

// Throwaway update infrastructure for tests: the material of make_update_test_material.sh (two
// minisign key pairs, the trusted one and a stranger's, and a test certificate authority with a
// certificate for 127.0.0.1), and file servers on 127.0.0.1 serving `www()` over HTTPS (`url`) and
// plain HTTP (`http_url`). `ok()` is false (with `error()`) when a tool is missing.
class UpdateServer {
 public:
  UpdateServer() {
    const std::string material = std::string(VANTREL_SOURCE_DIR) + "/core/tests/support/make_update_test_material.sh";
    if (!run("bash " + material + " " + dir_.path().string())) {
      error_ = "minisign or openssl could not make the test keys and certificates";
      return;
    }
    const std::string srv = dir_ / "srv";
    dir_.mkdir("www");
    https_ = Server(www(), srv + ".pem", srv + ".key");
    http_ = Server(www(), "-", "-");
    if (https_.port <= 0 || http_.port <= 0) error_ = "the test HTTPS server did not start";
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::filesystem::path www() const { return dir_.path() / "www"; }
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(https_.port) + "/" + path; }
  // The same files over plain HTTP.
  std::string http_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_.port) + "/" + path;
  }
  // The trusted public key file's text, and its base64 (the form the settings carry).
  std::string public_key() const { return read_text(dir_.path() / "k.pub"); }
  std::string public_key_base64() const {
    return read_text(dir_.path() / "k.pub.b64");
  }

  // Writes `content` as www/`name` and signs it with the trusted key (or the stranger's), in the
  // prehashed form or the plain one (`-l`); answers the .minisig text.
  std::string publish(const std::string& name, const std::string& content, bool other_key = false, bool plain = false,
                      const std::string& trusted_comment = "") const {
    write_text(www() / name, content);
    const std::string key = dir_ / (other_key ? "other.key" : "k.key");
    std::string cmd = "minisign -S -s " + key + " -m " + (www() / name).string() + " -x " + dir_ / "sig.minisig";
    if (plain) cmd += " -l";
    if (!trusted_comment.empty()) cmd += " -t '" + trusted_comment + "'";
    if (!run(cmd + " </dev/null")) return {};
    return read_text(dir_.path() / "sig.minisig");
  }

 private:
  static bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

  // One https_test_server.py process, ended with the object.
  struct Server {
    pid_t pid = -1;
    int port = 0;
    Server() = default;
    Server(const std::filesystem::path& root, const std::string& cert, const std::string& key) {
      int out[2];
      if (::pipe(out) != 0) return;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      posix_spawn_file_actions_addclose(&actions, out[0]);
      const std::string script = std::string(VANTREL_SOURCE_DIR) + "/core/tests/support/https_test_server.py";
      std::vector<std::string> args = {"python3", script, root.string(), cert, key};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
      posix_spawn_file_actions_destroy(&actions);
      ::close(out[1]);
      std::string line;
      char c;
      while (pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
      ::close(out[0]);
      port = std::atoi(line.c_str());
    }
    Server(Server&& other) noexcept : pid(std::exchange(other.pid, -1)), port(other.port) {}
    Server& operator=(Server&& other) noexcept {
      std::swap(pid, other.pid);
      port = other.port;
      return *this;
    }
    ~Server() {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
  };

  TempDir dir_;
  std::string error_;
  Server https_;
  Server http_;
};

}  // namespace vantrel::testing
