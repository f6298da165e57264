// The binary test's read of a file's head, as token counting and the export do it for every
// selected file: the shared reader (type checked on an O_PATH descriptor, the same inode
// reopened for reading) against the reader it replaced, and the same reader confined to a
// workspace folder, in the same process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/read_file.h"
#include "platform/fs/workspace_root.h"

namespace {

constexpr size_t kFiles = 1000;
constexpr size_t kHead = 2048;

// kFiles small files in a temporary folder, removed when the benchmark ends.
class Files {
 public:
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-read-bench-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    for (size_t i = 0; i < kFiles; ++i) {
      paths_.push_back(dir_ + "/file" + std::to_string(i) + ".txt");
      std::ofstream(paths_.back()) << std::string(500 + i % 3000, 'x');
    }
  }
  ~Files() { std::filesystem::remove_all(dir_); }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::string dir_;
  std::vector<std::string> paths_;
};

const std::vector<std::string>& files() {
  static const Files made;
  return made.paths();
}

// The reader as it was before: opens first (O_NONBLOCK, so that a FIFO does not block the
// open, which still lets a writer blocked on it go), then checks the type, clears O_NONBLOCK
// and reads up to the limit.
std::string reference_head(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st {};
  std::string data;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    data.resize(std::min<size_t>(kHead, static_cast<size_t>(st.st_size) + 1));
    size_t used = 0;
    while (used < data.size()) {
      const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
      if (n <= 0) break;
      used += static_cast<size_t>(n);
    }
    data.resize(used);
  }
  ::close(fd);
  return data;
}

void BM_ReadHead_OpenThenCheck(benchmark::State& state) {
  const auto& paths = files();
  for (auto _ : state) {
    for (const auto& path : paths) benchmark::DoNotOptimize(reference_head(path));
  }
  state.SetItemsProcessed(static_cast<int64_t>(paths.size() * state.iterations()));
}
BENCHMARK(BM_ReadHead_OpenThenCheck)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_ReadHead_RegularOnly(benchmark::State& state) {
  const auto& paths = files();
  for (auto _ : state) {
    for (const auto& path : paths) benchmark::DoNotOptimize(vantrel::fs::read_regular_file(path, kHead));
  }
  state.SetItemsProcessed(static_cast<int64_t>(paths.size() * state.iterations()));
}
BENCHMARK(BM_ReadHead_RegularOnly)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The same read confined to the folder that holds the files, as counting and the export read
// inside a workspace: Arg(0) asks the kernel (openat2 beneath the folder's descriptor), Arg(1)
// decides by the opened descriptor's location, as on a kernel without openat2.
void BM_ReadHead_InsideWorkspace(benchmark::State& state) {
  const auto& paths = files();
  const std::string folder = paths.front().substr(0, paths.front().rfind('/'));
  const vantrel::fs::WorkspaceRoot root(folder, state.range(0) == 0
                                                    ? vantrel::fs::WorkspaceRoot::Check::kKernelFirst
                                                    : vantrel::fs::WorkspaceRoot::Check::kDescriptorOnly);
  for (auto _ : state) {
    for (const auto& path : paths) benchmark::DoNotOptimize(vantrel::fs::read_regular_file(path, kHead, &root));
  }
  state.SetItemsProcessed(static_cast<int64_t>(paths.size() * state.iterations()));
}
BENCHMARK(BM_ReadHead_InsideWorkspace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
