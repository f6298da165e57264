#include "services/tree_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "platform/fs/os_error.h"
#include "platform/fs/path_calls.h"
#include "platform/task_pool/task_pool.h"
#include "platform/text/quoted_path.h"
#include "platform/text/utf8.h"
#include "platform/tokenizer/tokenizer.h"
#include "services/file_service/ignore_list.h"
#include "services/token_service.h"

namespace vantrel::services::tree_service {
namespace {

using domain::FileTreeNode;

// Folders first, then files; within a kind by name bytes, unsigned, a prefix first.
bool tree_order(const FileTreeNode& a, const FileTreeNode& b) {
  if (a.is_directory != b.is_directory) return a.is_directory;
  return a.name < b.name;  // std::string compares as unsigned char
}

std::string join(const std::string& parent, std::string_view name) {
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out += parent;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// One folder being walked: its nodes in listing order, and the subfolders still to walk.
struct Frame {
  std::string os_path;    // the folder's path bytes, for the system calls
  std::string text_path;  // the same with invalid UTF-8 replaced, for the nodes
  std::string rel_path;   // relative to the root ("" for the root itself)
  std::vector<FileTreeNode> nodes{};
  struct Subfolder {
    size_t index;         // into `nodes`
    std::string os_name;  // the entry's name bytes (the node's name may be "unknown")
  };
  std::vector<Subfolder> subfolders{};  // the folders to enter, in listing order
  size_t next = 0;                 // next entry of `subfolders` to walk
  std::vector<bool> dropped{};       // per node: an empty folder to leave out
};

struct RawEntry {
  uint32_t offset;  // of the name in the folder's name arena
  uint16_t length;
  unsigned char type;
};

// The kernel's directory record, read with getdents64 (no DIR stream: saves a descriptor
// check, a buffer allocation and a copy per folder). Through the C library's getdents64, which
// takes only the open folder, not syscall(), which could make any call (path calls included).
struct LinuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Reads every entry name of the open folder `dir_fd` except "." and "..". Fails with errno.
// `buffer` is scratch space of kListingBufferSize bytes.
constexpr size_t kListingBufferSize = 64 * 1024;
std::expected<void, int> read_entries(int dir_fd, char* buffer, std::string& arena, std::vector<RawEntry>& entries) {
  while (true) {
    const ssize_t n = ::getdents64(dir_fd, buffer, kListingBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return {};
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + at);
      at += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      const size_t length = std::strlen(name);
      entries.push_back({static_cast<uint32_t>(arena.size()), static_cast<uint16_t>(length), d->d_type});
      arena.append(name, length);
    }
  }
}

// What a listing does with a folder that is gone by the time it is opened: a subfolder that
// was in its parent's listing and has been deleted since (a build cleaning its output, a branch
// switch) is left out like any entry that disappeared before the listing; the folder a walk was
// asked for fails it.
enum class WhenGone { kFail, kLeaveOut };

// Whether `error`, from opening or reading a folder, means that the folder is no longer there:
// ENOENT for the folder or a folder above it removed, ENOTDIR for one replaced by a file.
bool is_gone(int error) { return error == ENOENT || error == ENOTDIR; }

// Lists `frame.os_path` and turns every entry that the ignore rules keep into a node. Only one
// folder descriptor is open at a time: entries are read whole, looked up, and the folder closed.
// A folder gone under kLeaveOut gives a frame without nodes, which its parent drops as it drops
// an empty folder. Any other failure is the walk's error text.
std::optional<std::string> list_folder(Frame& frame, const gitignore::GitignoreMatcher& matcher, char* buffer,
                                       WhenGone when_gone) {
  const auto opened = fs::open_path(frame.os_path, O_RDONLY | O_DIRECTORY);
  const int dir_fd = opened.value_or(-1);
  std::string arena;
  std::vector<RawEntry> entries;
  std::expected<void, int> listed =
      opened ? read_entries(dir_fd, buffer, arena, entries) : std::unexpected(opened.error());
  if (!listed) {
    if (dir_fd >= 0) ::close(dir_fd);
    if (when_gone == WhenGone::kLeaveOut && is_gone(listed.error())) return std::nullopt;
    return fmt::format("Failed to read directory: {}: {}", frame.text_path, fs::os_error_text(listed.error()));
  }

  frame.nodes.reserve(entries.size());
  std::string rel;
  std::string name;
  for (const RawEntry& entry : entries) {
    name.assign(arena, entry.offset, entry.length);
    // The ignore test's is-directory flag follows symbolic links.
    bool is_dir_followed = entry.type == DT_DIR;
    if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
      const auto target = fs::stat_at(dir_fd, name, fs::Follow::kYes);
      is_dir_followed = target && S_ISDIR(target->st_mode);
    }
    rel.assign(frame.rel_path);
    if (!rel.empty()) rel += '/';
    rel += name;
    if (file_service::is_ignored_entry(matcher, rel, is_dir_followed)) continue;

    const Metadata metadata = fs::stat_at(dir_fd, name, fs::Follow::kNo);
    const bool valid = text::is_valid_utf8(name);
    FileTreeNode& node = frame.nodes.emplace_back();
    node.name = valid ? name : "unknown";
    node.path = join(frame.text_path, valid ? name : text::to_utf8_lossy(name));
    if (auto secs = get_last_modified_secs(metadata)) node.last_modified = *secs;
    if (metadata && S_ISDIR(metadata->st_mode)) {
      node.is_directory = true;
      frame.subfolders.push_back({frame.nodes.size() - 1, name});
    }
  }
  ::close(dir_fd);
  frame.dropped.assign(frame.nodes.size(), false);
  return std::nullopt;
}

// Removes the dropped folders and sorts what is left. Sorts an index permutation (stable, so
// equal names keep listing order) so that each node is moved once, not once per sort step.
std::vector<FileTreeNode> finish(Frame& frame) {
  std::vector<uint32_t> order;
  order.reserve(frame.nodes.size());
  for (size_t i = 0; i < frame.nodes.size(); ++i) {
    if (!frame.dropped[i]) order.push_back(static_cast<uint32_t>(i));
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return tree_order(frame.nodes[a], frame.nodes[b]); });
  std::vector<FileTreeNode> kept;
  kept.reserve(order.size());
  for (uint32_t i : order) kept.push_back(std::move(frame.nodes[i]));
  return kept;
}

std::string child_rel(const Frame& parent, const std::string& name_bytes) {
  return parent.rel_path.empty() ? name_bytes : parent.rel_path + "/" + name_bytes;
}

// The last component of the root text, as a path library names it: trailing slashes and "."
// components do not count; "/", "." and a path ending in ".." have none.
std::optional<std::string> last_component(const std::string& path) {
  std::vector<std::string_view> parts;
  std::string_view rest(path);
  bool first = true;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty() && (part != "." || (first && path[0] != '/'))) parts.push_back(part);
    first = false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (parts.empty() || parts.back() == "." || parts.back() == "..") return std::nullopt;
  return text::to_utf8_lossy(parts.back());
}

// Keeps, in order, the nodes that filter_node lets stay.
void keep_selected(std::vector<FileTreeNode>& nodes, const std::unordered_set<std::string>& selected) {
  size_t kept = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!filter_node(nodes[i], selected)) continue;
    if (kept != i) nodes[kept] = std::move(nodes[i]);
    ++kept;
  }
  nodes.resize(kept);
}

}  // namespace

std::expected<uint64_t, std::string> get_last_modified_secs(const Metadata& metadata) {
  if (!metadata) return std::unexpected("Failed to get metadata: " + fs::os_error_text(metadata.error()));
  const struct timespec& mtime = metadata->st_mtim;
  if (mtime.tv_sec < 0) {
    return std::unexpected(fmt::format("System time is before UNIX EPOCH: modification time is {}.{:09} seconds "
                                       "before the epoch",
                                       -(mtime.tv_sec + (mtime.tv_nsec > 0 ? 1 : 0)),
                                       mtime.tv_nsec > 0 ? 1000000000 - mtime.tv_nsec : 0));
  }
  return static_cast<uint64_t>(mtime.tv_sec);
}

namespace {

// The frame of subfolder `sub` of `parent`, not yet listed.
Frame child_frame(const Frame& parent, const Frame::Subfolder& sub) {
  Frame child;
  child.os_path = join(parent.os_path, sub.os_name);
  child.text_path = parent.nodes[sub.index].path;
  child.rel_path = child_rel(parent, sub.os_name);
  return child;
}

// Puts a walked subfolder's nodes under its node, or drops the folder when it came back empty.
void attach(Frame& parent, size_t index, std::vector<FileTreeNode> done) {
  if (done.empty()) {
    parent.dropped[index] = true;
  } else {
    parent.nodes[index].children = std::move(done);
  }
}

// Walks below the listed frame `start` depth first with an explicit stack: one folder open at
// a time, no C stack per level.
std::expected<std::vector<FileTreeNode>, std::string> walk_iteratively(Frame start,
                                                                       const gitignore::GitignoreMatcher& matcher,
                                                                       char* buffer) {
  std::vector<Frame> stack;
  stack.push_back(std::move(start));
  while (true) {
    Frame& top = stack.back();
    if (top.next < top.subfolders.size()) {
      Frame child = child_frame(top, top.subfolders[top.next]);
      stack.push_back(std::move(child));
      if (auto error = list_folder(stack.back(), matcher, buffer, WhenGone::kLeaveOut)) return std::unexpected(*error);
      continue;
    }
    std::vector<FileTreeNode> done = finish(top);
    if (stack.size() == 1) return done;
    stack.pop_back();
    Frame& parent = stack.back();
    const size_t index = parent.subfolders[parent.next++].index;
    attach(parent, index, std::move(done));
  }
}

// The top levels of the tree are walked in parallel on the task pool, one task per
// subfolder; below them each task walks iteratively. Bounding the parallel levels bounds the
// C stack the nested waits take. Results are joined in listing order, so the tree, and the
// error of the first folder that cannot be listed in depth-first order, are the same as a
// sequential walk gives.
constexpr int kParallelLevels = 3;

// A folder with a single subfolder (a repository's "packages/" or "src/") does not use up a
// parallel level, for at most kChainHops such steps in a row.
constexpr int kChainHops = 8;

std::expected<std::vector<FileTreeNode>, std::string> walk_folder(Frame frame,
                                                                  const gitignore::GitignoreMatcher& matcher, int level,
                                                                  int hops, WhenGone when_gone) {
  // getdents64 needs 8-byte alignment; operator new gives more.
  const auto buffer = std::make_unique<char[]>(kListingBufferSize);
  if (auto error = list_folder(frame, matcher, buffer.get(), when_gone)) return std::unexpected(*error);
  if (level < kParallelLevels && frame.subfolders.size() == 1 && hops < kChainHops) {
    auto only = walk_folder(child_frame(frame, frame.subfolders[0]), matcher, level, hops + 1, WhenGone::kLeaveOut);
    if (!only) return only;
    attach(frame, frame.subfolders[0].index, std::move(*only));
    frame.next = 1;
    return finish(frame);
  }
  if (level >= kParallelLevels || frame.subfolders.size() < 2) {
    return walk_iteratively(std::move(frame), matcher, buffer.get());
  }

  using Result = std::expected<std::vector<FileTreeNode>, std::string>;
  std::vector<std::function<Result()>> tasks;
  tasks.reserve(frame.subfolders.size());
  for (const Frame::Subfolder& sub : frame.subfolders) {
    tasks.push_back([child = child_frame(frame, sub), &matcher, level]() mutable {
      return walk_folder(std::move(child), matcher, level + 1, 0, WhenGone::kLeaveOut);
    });
  }
  auto results = task_pool::join_all(std::move(tasks));
  for (size_t i = 0; i < results.size(); ++i) {
    if (!results[i]) return std::unexpected(results[i].error());  // a join error carries its text too
    if (!*results[i]) return std::unexpected(results[i]->error());
    attach(frame, frame.subfolders[i].index, std::move(**results[i]));
  }
  frame.next = frame.subfolders.size();
  return finish(frame);
}

}  // namespace

std::expected<std::vector<FileTreeNode>, std::string> build_tree_sync(const std::string& dir,
                                                                      const std::string& root,
                                                                      const gitignore::GitignoreMatcher& matcher) {
  Frame start{.os_path = dir, .text_path = text::to_utf8_lossy(dir), .rel_path = file_service::relative_to_root(root, dir)};
  return walk_folder(std::move(start), matcher, 0, 0, WhenGone::kFail);
}

std::expected<std::vector<FileTreeNode>, std::string> get_file_tree(const std::string& path, bool include_tokens) {
  if (const auto root_stat = fs::stat_path(path); !root_stat || !S_ISDIR(root_stat->st_mode)) {
    return std::unexpected("Directory does not exist or is not a directory: " + text::quote_path(path));
  }
  auto matcher = file_service::build_ignore_list(path);
  if (!matcher) return std::unexpected(matcher.error());

  auto children = build_tree_sync(path, path, *matcher);
  if (!children) return std::unexpected(children.error());

  auto modified = get_last_modified_secs(fs::stat_path(path));
  if (!modified) return std::unexpected(modified.error());

  std::optional<uint64_t> root_tokens;
  if (include_tokens) {
    auto tokenizer = tokenizer::for_model("gpt-4o");
    if (!tokenizer) return std::unexpected("Failed to initialize tokenizer: " + tokenizer.error());
    // Counted inside the walked folder: a link out of it counts 0.
    token_service::fill_tokens_in_tree(*children, std::make_shared<const tokenizer::Tokenizer>(*tokenizer), path);
    // Folders carry no count, so the sum covers only the files directly in the root folder.
    uint64_t sum = 0;
    for (const FileTreeNode& child : *children) sum += child.token_count.value_or(0);
    root_tokens = sum;
  }

  FileTreeNode root;
  root.name = last_component(path).value_or(path);
  root.path = path;
  root.is_directory = true;
  root.token_count = root_tokens;
  root.last_modified = *modified;
  if (!children->empty()) root.children = std::move(*children);
  std::vector<FileTreeNode> result;
  result.push_back(std::move(root));
  return result;
}

bool filter_node(FileTreeNode& node, const std::unordered_set<std::string>& selected) {
  if (!node.is_directory) return !selected.empty() && selected.contains(node.path);
  if (!node.children) return false;
  std::vector<FileTreeNode>& children = *node.children;
  keep_selected(children, selected);
  if (children.empty()) {
    node.children.reset();
    return false;
  }
  return true;
}

void filter_tree_to_selected(std::vector<FileTreeNode>& nodes, const std::vector<std::string>& selected) {
  const std::unordered_set<std::string> set(selected.begin(), selected.end());
  keep_selected(nodes, set);
}

}  // namespace vantrel::services::tree_service
