#include "services/token_service.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/fs/path_calls.h"
#include "platform/fs/read_file.h"
#include "platform/fs/read_unless_binary.h"
#include "platform/fs/workspace_root.h"
#include "platform/log/logger.h"
#include "platform/task_pool/task_pool.h"
#include "platform/text/quoted_path.h"
#include "platform/text/utf8.h"
#include "services/file_service/binary_file.h"

namespace vantrel::services::token_service {
namespace {

using domain::FileTreeNode;
namespace cache = cache_service;

constexpr const char* kModel = "gpt-4o";
constexpr const char* kOutsideLine = "Skipping file outside the workspace folder: {}";

// The workspace folder that reads are confined to, opened once per command, or none.
class Confinement {
 public:
  explicit Confinement(const std::optional<std::string>& folder) {
    if (folder) root_.emplace(*folder);
  }
  const fs::WorkspaceRoot* inside() const { return root_ ? &*root_ : nullptr; }

 private:
  std::optional<fs::WorkspaceRoot> root_;
};

bool is_outside(const std::expected<fs::TextUnlessBinary, fs::ReadError>& read) {
  return !read && read.error().failure == fs::ReadFailure::kOutside;
}

std::shared_ptr<spdlog::logger> logger() {
  static auto instance = log::get("vantrel_lib::services::token_service");
  return instance;
}

// One line on stderr in a single write, so lines of parallel tasks never interleave.
void warn(const std::string& line) {
  const std::string with_newline = line + "\n";
  std::fwrite(with_newline.data(), 1, with_newline.size(), stderr);
}

std::expected<SharedTokenizer, std::string> make_tokenizer() {
  auto built = tokenizer::for_model(kModel);
  if (!built) return std::unexpected("Failed to initialize tokenizer: " + built.error());
  return std::make_shared<const tokenizer::Tokenizer>(*built);
}

// The time a count is cached with: that of the file whose bytes were read, or, for a path that
// could not be read at all, whatever its metadata says now.
std::expected<uint64_t, std::string> modified_time(const std::string& path,
                                                   const std::expected<fs::TextUnlessBinary, fs::ReadError>& read) {
  if (read) return cache::modified_secs_of(read->info);
  return cache::get_current_modified_secs(path);
}

// Text longer than this is counted in parts of about this size on several threads, so that one
// large file does not hold up a batch of small ones.
constexpr size_t kCountPart = 16 * 1024;

// The token count of valid UTF-8 text; a long text's parts are counted in parallel subtasks.
uint64_t count_text(std::string_view text, const SharedTokenizer& tokenizer) {
  if (text.size() < 2 * kCountPart) return tokenizer->count(text);
  const auto parts = tokenizer->parts(text, kCountPart);
  if (parts.size() == 1) return tokenizer->count(text);
  std::vector<std::function<uint64_t()>> tasks;
  tasks.reserve(parts.size());
  for (std::string_view part : parts) tasks.emplace_back([part, &tokenizer] { return tokenizer->count(part); });
  uint64_t total = 0;
  for (auto& counted : task_pool::join_all(std::move(tasks))) {
    // A part's task only counts; should it end without a result, the whole is counted here.
    if (!counted) return tokenizer->count(text);
    total += *counted;
  }
  return total;
}

// What the task of one batch path found: the file read once, the head of those bytes tested
// for binary content and, for a text file, its count.
struct FileCount {
  bool outside = false;  // not inside the workspace folder: the path counts 0, nothing is cached
  bool binary = false;   // binary or unreadable: the path counts 0
  // Why the path could not be read at all; such a path counts 0 and is never cached.
  std::optional<std::string> unread;
  // The second in which the read began, by the cache's clock (see cache::may_cache).
  uint64_t read_began = 0;
  // The time of the bytes read; for a path that could not be read at all, of its metadata now.
  std::expected<uint64_t, std::string> modified = 0;
  // A text file's count, or the error of a text that is not valid UTF-8.
  std::expected<uint64_t, std::string> count = 0;
};

FileCount read_and_count(const std::string& path, const SharedTokenizer& tokenizer, const fs::WorkspaceRoot* inside,
                         uint64_t read_began) {
  FileCount found;
  found.read_began = read_began;
  auto read = file_service::read_unless_binary(path, inside);
  if (is_outside(read)) {
    found.outside = true;
    return found;
  }
  found.modified = modified_time(path, read);
  if (!read) found.unread = read.error().describe();
  if (!read || read->binary) {
    found.binary = true;
    return found;
  }
  if (!text::is_valid_utf8(read->bytes)) {
    found.count = std::unexpected(std::string(fs::kNotUtf8));
    return found;
  }
  found.count = count_text(read->bytes, tokenizer);
  return found;
}

// A text file's count that the cache still holds for the file's current time, found from its
// metadata alone: such a file is answered without being read. Binary files (cached at 0),
// misses and cache errors go on to the one read of the file, which handles and reports them.
// A path the cache holds no count for costs no metadata read. Inside a workspace folder the
// metadata is that of what the path leads to there: a path leading out of it is never
// answered from the cache.
std::optional<uint64_t> cached_text_count(const std::string& path, cache::CacheState& state,
                                          const fs::WorkspaceRoot* inside) {
  const auto held = cache::peek_cache(path, state);
  if (!held || held->token_count == 0) return std::nullopt;
  std::expected<uint64_t, std::string> modified = std::unexpected(std::string());
  if (inside == nullptr) {
    modified = cache::get_current_modified_secs(path);
  } else if (const auto st = inside->stat_inside(path)) {
    modified = cache::modified_secs_of(*st);
  }
  if (!modified) return std::nullopt;
  const auto cached = cache::check_cache(path, *modified, state);
  if (!cached || !*cached || **cached == 0) return std::nullopt;
  return **cached;
}

// A path that could not be read counts 0 but is not cached: a 0 cached under its time would be
// answered for good once the file can be read with that time unchanged (its permissions
// fixed). `modified` is its metadata's time, read only to tell a missing path apart.
void log_not_cached_unread(const std::string& path, const std::string& why,
                           const std::expected<uint64_t, std::string>& modified) {
  if (!modified) {
    logger()->error("Could not get modification time for binary file {}. Not caching.", path);
  } else {
    logger()->error("Could not read {}: {}. Not caching.", path, why);
  }
}

void log_not_cached_racy(const std::string& path) {
  logger()->debug("{} was modified in the second its read began. Not caching.", path);
}

std::pair<std::string, uint64_t> count_tree_file(std::string path, const SharedTokenizer& tokenizer,
                                                 const fs::WorkspaceRoot* inside) {
  auto read = file_service::read_unless_binary(path, inside);
  if (is_outside(read)) {
    logger()->debug("Skipping file outside the workspace folder in fill_tokens_in_tree: {}", path);
    return {std::move(path), 0};
  }
  if (!read || read->binary) {
    logger()->debug("Skipping binary file in fill_tokens_in_tree: {}", path);
    return {std::move(path), 0};
  }
  if (!text::is_valid_utf8(read->bytes)) {
    // A plain line on stderr: the name's control characters are escaped here, as the logger
    // escapes them, so that a line feed in a name cannot start a line of its own.
    warn(fmt::format("Warning: Failed to read file {}: {}", text::escape_controls(path), fs::kNotUtf8));
    return {std::move(path), 0};
  }
  const uint64_t count = tokenizer->count(read->bytes);
  return {std::move(path), count};
}

}  // namespace

std::expected<uint64_t, std::string> calculate_file_tokens(const std::string& path, const AppHandle& app,
                                                           cache::CacheState& state,
                                                           const std::optional<std::string>& workspace_folder) {
  if (const auto st = fs::stat_path(path); !st || !S_ISREG(st->st_mode)) {
    return std::unexpected("File does not exist: " + text::quote_path(path));
  }
  auto log = logger();
  const Confinement confinement(workspace_folder);
  if (const auto hit = cached_text_count(path, state, confinement.inside())) {
    log->info("Cache hit for {}: {} tokens", path, *hit);
    return *hit;
  }

  // One read: the binary test looks at the head of the bytes that are counted.
  const uint64_t read_began = state.now_second();
  auto read = file_service::read_unless_binary(path, confinement.inside());
  if (is_outside(read)) {
    log->info(kOutsideLine, path);
    return 0;
  }
  if (!read || read->binary) {
    log->info("Skipping binary file: {}", path);
    auto modified = modified_time(path, read);
    if (!read) {
      log_not_cached_unread(path, read.error().describe(), modified);
      return 0;
    }
    if (!modified) {
      log->error("Could not get modification time for binary file {}. Not caching.", path);
      return 0;
    }
    if (!cache::may_cache(*modified, read_began)) {
      log_not_cached_racy(path);
      return 0;
    }
    if (auto updated = cache::update_cache(path, *modified, 0, state); !updated) {
      log->error("Failed to update cache for binary file {}: {}", path, updated.error());
      return 0;
    }
    cache::save_cache_later(app, state, [path](const std::string& error) {
      logger()->error("Failed to save cache after updating binary file {}: {}", path, error);
    });
    return 0;
  }

  auto modified = cache::modified_secs_of(read->info);
  if (!modified) return std::unexpected(modified.error());
  auto cached = cache::check_cache(path, *modified, state);
  if (!cached) return std::unexpected(cached.error());
  if (*cached) {
    log->info("Cache hit for {}: {} tokens", path, **cached);
    return **cached;
  }
  log->info("Cache miss/stale for {}. Calculating tokens...", path);

  if (!text::is_valid_utf8(read->bytes)) return std::unexpected("Failed to read file: " + std::string(fs::kNotUtf8));
  auto tokenizer = tokenizer::for_model(kModel);
  if (!tokenizer) return std::unexpected("Failed to initialize tokenizer: " + tokenizer.error());
  const uint64_t count = tokenizer->count(read->bytes);

  if (!cache::may_cache(*modified, read_began)) {
    log_not_cached_racy(path);
    return count;
  }
  if (auto updated = cache::update_cache(path, *modified, count, state); !updated) {
    return std::unexpected(updated.error());
  }
  cache::save_cache_later(app, state, [path](const std::string& error) {
    logger()->error("Failed to save cache after updating {}: {}", path, error);
  });
  return count;
}

std::expected<CountMap, std::string> calculate_tokens_for_files(const std::vector<std::string>& paths,
                                                                const AppHandle& app, cache::CacheState& state,
                                                                const std::optional<std::string>& workspace_folder) {
  auto tokenizer = make_tokenizer();
  if (!tokenizer) return std::unexpected(tokenizer.error());
  auto log = logger();
  const Confinement confinement(workspace_folder);
  const fs::WorkspaceRoot* inside = confinement.inside();

  CountMap counts;

  // Text files the cache holds for their current time are answered from it without a read.
  // Every other path is read, tested and (when text) counted by a task of its own, all in
  // parallel: the reads are where a batch of small files spends its time, and a large file's
  // parts are counted on several threads. The tasks never touch the cache.
  std::vector<std::optional<uint64_t>> early(paths.size());
  std::vector<std::function<FileCount()>> tasks;
  for (size_t i = 0; i < paths.size(); ++i) {
    early[i] = cached_text_count(paths[i], state, inside);
    if (!early[i]) {
      tasks.emplace_back([&path = paths[i], &share = *tokenizer, inside, &state] {
        return read_and_count(path, share, inside, state.now_second());
      });
    }
  }
  auto found = task_pool::join_all(std::move(tasks));

  // A path to count, its time and what its task found; `joined` is false for a task that
  // ended without a result, whose error text `count` then holds.
  struct Queued {
    const std::string* path;
    uint64_t modified;
    std::expected<uint64_t, std::string> count;
    bool joined = true;
    uint64_t read_began = 0;
  };
  std::vector<Queued> queue;
  bool dirty = false;

  // First pass, in this task, path by path in the order given: binary files, cache hits, and the
  // queue of the files counted. Each file was read once, by its task: the binary test looked at
  // the head of the bytes that were counted, and the time is that of those bytes.
  size_t next_found = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    if (early[i]) {
      log->debug("Cache hit for {}: {} tokens", path, *early[i]);
      counts[path] = *early[i];
      continue;
    }
    auto& joined = found[next_found++];
    if (!joined) {
      queue.push_back({&path, 0, std::unexpected(std::move(joined.error())), false, 0});
      continue;
    }
    FileCount& file = *joined;
    if (file.outside) {
      log->info(kOutsideLine, path);
      counts[path] = 0;
      continue;
    }
    if (file.binary) {
      log->info("Skipping binary file: {}", path);
      counts[path] = 0;
      if (file.unread) {
        log_not_cached_unread(path, *file.unread, file.modified);
      } else if (file.modified && !cache::may_cache(*file.modified, file.read_began)) {
        log_not_cached_racy(path);
      } else if (file.modified) {
        if (auto updated = cache::update_cache(path, *file.modified, 0, state)) {
          dirty = true;
        } else {
          log->error("Failed to update cache for binary file {}: {}", path, updated.error());
        }
      } else {
        log->error("Could not get modification time for binary file {}. Not caching.", path);
      }
      continue;
    }
    if (!file.modified) {
      log->error("Failed to get metadata for {}: {}. Skipping cache check.", path, file.modified.error());
      queue.push_back({&path, 0, std::move(file.count), true, file.read_began});
      continue;
    }
    auto cached = cache::check_cache(path, *file.modified, state);
    if (!cached) return std::unexpected(cached.error());
    if (*cached) {
      log->debug("Cache hit for {}: {} tokens", path, **cached);
      counts[path] = **cached;
    } else {
      log->debug("Cache miss/stale for {}. Will calculate.", path);
      queue.push_back({&path, *file.modified, std::move(file.count), true, file.read_began});
    }
  }

  if (queue.empty()) {
    log->info("All token counts retrieved from cache.");
  } else {
    log->info("Calculating tokens for {} files...", queue.size());
    for (const Queued& queued : queue) {
      if (queued.joined && !queued.count) log->error("Failed to read file {}: {}", *queued.path, queued.count.error());
    }

    // Results pass, in this task, in the order of the queue.
    for (Queued& queued : queue) {
      const std::string& path = *queued.path;
      if (!queued.joined) {
        log->error("Token calculation task failed to join: {}", queued.count.error());
        continue;
      }
      if (!queued.count) {
        log->error("Token calculation failed for {}: {}", path, queued.count.error());
        counts[path] = 0;
        continue;
      }
      counts[path] = *queued.count;
      std::optional<uint64_t> modified;
      if (queued.modified != 0) {
        modified = queued.modified;
      } else if (auto again = cache::get_current_modified_secs(path); again && *again != 0) {
        modified = *again;
      }
      if (!modified) {
        log->error("Could not get valid modification time for {}. Not caching.", path);
        continue;
      }
      if (!cache::may_cache(*modified, queued.read_began)) {
        log_not_cached_racy(path);
        continue;
      }
      if (auto updated = cache::update_cache(path, *modified, *queued.count, state)) {
        dirty = true;
      } else {
        log->error("Failed to update cache for {}: {}", path, updated.error());
      }
    }
  }

  if (dirty) {
    log->info("Saving updated token cache...");
    // The write follows the answer: the counts are in the cache already.
    cache::save_cache_later(app, state, [](const std::string& error) {
      logger()->error("Failed to save cache after bulk update: {}", error);
    });
  }
  return counts;
}

void collect_file_nodes(std::vector<FileTreeNode>& nodes, std::vector<FileTreeNode*>& out) {
  for (FileTreeNode& node : nodes) {
    if (!node.is_directory) {
      out.push_back(&node);
    } else if (node.children) {
      collect_file_nodes(*node.children, out);
    }
  }
}

void fill_tokens_in_tree(std::vector<FileTreeNode>& nodes, SharedTokenizer tokenizer,
                         const std::optional<std::string>& workspace_folder) {
  std::vector<FileTreeNode*> files;
  collect_file_nodes(nodes, files);
  const Confinement confinement(workspace_folder);
  const fs::WorkspaceRoot* inside = confinement.inside();

  std::vector<std::function<std::pair<std::string, uint64_t>()>> tasks;
  tasks.reserve(files.size());
  for (const FileTreeNode* node : files) {
    tasks.emplace_back([path = node->path, share = tokenizer, inside]() mutable {
      return count_tree_file(std::move(path), share, inside);
    });
  }
  auto results = task_pool::join_all(std::move(tasks));

  std::unordered_map<std::string, uint64_t> counts;
  for (auto& joined : results) {
    if (!joined) {
      warn("Warning: Token calculation task failed: " + joined.error());
      continue;
    }
    counts[std::move(joined->first)] = joined->second;
  }
  if (counts.empty()) return;
  for (FileTreeNode* node : files) {
    if (auto it = counts.find(node->path); it != counts.end()) node->token_count = it->second;
  }
}

}  // namespace vantrel::services::token_service
