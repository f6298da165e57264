#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vantrel::testing {

// A FIFO at `path` and a writer blocked in open(2) on it. The kernel lets that open return
// only once something opens the FIFO for reading, so released() tells whether anything did.
class BlockedFifoWriter {
 public:
  explicit BlockedFifoWriter(std::string path) : path_(std::move(path)) {
    created_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (!created_) return;
    thread_ = std::thread([this] {
      tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      released_ = true;
      if (fd >= 0) ::close(fd);
    });
    wait_until_blocked();
  }
  ~BlockedFifoWriter() {
    if (!thread_.joinable()) return;
    // Let the writer go: open the FIFO for reading until its open has returned.
    const int reader = released_ ? -1 : ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_.join();
    if (reader >= 0) ::close(reader);
  }
  BlockedFifoWriter(const BlockedFifoWriter&) = delete;
  BlockedFifoWriter& operator=(const BlockedFifoWriter&) = delete;

  // False when the FIFO could not be made or the writer did not get to block.
  bool ready() const { return created_ && blocked_; }
  bool released() const { return released_; }
  const std::string& path() const { return path_; }

 private:
  // Waits until the writer thread sleeps in its open call: its current system call is openat
  // and its state is S (waiting), not R (still looking the path up).
  void wait_until_blocked() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && !released_) {
      if (const pid_t tid = tid_; tid != 0) {
        const std::string task = "/proc/self/task/" + std::to_string(tid);
        std::ifstream syscall_file(task + "/syscall");
        std::ifstream stat_file(task + "/stat");
        long number = -1;
        std::string stat_line;
        std::getline(stat_file, stat_line);
        const size_t after_name = stat_line.rfind(") ");
        const char state = after_name == std::string::npos ? '?' : stat_line[after_name + 2];
        // Where the syscall file cannot be read (some hardened containers refuse it), a
        // sleeping writer is taken as blocked in its open: it has nothing else to wait for.
        const bool in_open = syscall_file >> number ? number == SYS_openat : true;
        if (in_open && state == 'S') {
          blocked_ = true;
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string path_;
  bool created_ = false;
  bool blocked_ = false;
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

}  // namespace vantrel::testing
