#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_text.h"
#include "support/temp_dir.h"

extern char** environ;

namespace vantrel::testing {

// Throwaway update infrastructure for tests: the material of make_update_test_material.sh (two
// minisign key pairs, the trusted one and a stranger's, and a test certificate authority with a
// certificate for 127.0.0.1), and an HTTPS file server on 127.0.0.1 serving `www()`. `ok()` is false (with
// `error()`) when a tool is missing.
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
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(VANTREL_SOURCE_DIR) + "/core/tests/support/https_test_server.py";
    std::vector<std::string> args = {"python3", script, www().string(), srv + ".pem", srv + ".key"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) error_ = "the test HTTPS server did not start";
  }
  ~UpdateServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::filesystem::path www() const { return dir_.path() / "www"; }
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + path; }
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

  TempDir dir_;
  std::string error_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vantrel::testing
