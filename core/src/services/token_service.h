#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/file_tree_node.h"
#include "platform/app_handle.h"
#include "platform/tokenizer/tokenizer.h"
#include "services/cache_service.h"

// Token counting of files with the o200k_base tokenizer of model "gpt-4o": one file or a batch
// answered from the token cache where the modification time is unchanged, and the token counts
// of a freshly walked tree (never cached). Binary files count 0 without being tokenized.
// Log target of every line: vantrel_lib::services::token_service.
//
// Workspace folder: given one (the counting commands pass the folder being watched, the tree
// pass the folder it walked), only files inside it are read. A path that lies elsewhere, or
// whose symbolic links lead out of it (to a file outside, a ".." above it, /proc), counts 0,
// with an INFO line "Skipping file outside the workspace folder: {path}" (DEBUG in the tree
// pass), and nothing is cached for it. Without one, links are followed wherever they lead.
//
// What is cached: a count (0 for a binary file) only of bytes that were read, and only when the
// file's modification second had ended before its read began (cache_service::may_cache). A
// file modified in the second its read began, or one that could not be read at all, is
// answered (its count, or 0) but not cached, so the next request reads it again. A cached count
// is thus always that of the file's content under its time, except for a file replaced by other
// content that carries the same modification second (a copy that keeps times, such as cp -p
// or an archive): that keeps the cached count until it changes again.
//
// Threads: every function blocks its caller on file reads; call them from a task of the shared
// task pool (the command's own task). The batch and the tree pass count their files in parallel
// subtasks of the calling thread's pool and wait for them there (see task_pool::join_all), so
// they never deadlock the pool. The cache is touched only from the calling task.
namespace vantrel::services::token_service {

// One tokenizer shared by a command and the per-file tasks it starts.
using SharedTokenizer = std::shared_ptr<const tokenizer::Tokenizer>;

// Path text exactly as received -> token count.
using CountMap = std::unordered_map<std::string, uint64_t>;

// The count of one file, from the cache when its modification time is unchanged. A binary
// regular file counts 0 and is cached and saved on every call; an unreadable one counts 0 and
// is not cached. The save follows the
// answer (save_cache_later): the count is in the cache when the call returns. Errors:
// "File does not exist: {quoted path}" (missing, or not a regular file; nothing logged), the
// cache's time, lookup and update errors unchanged, "Failed to read file: {error}",
// "Failed to initialize tokenizer: {error}". A failed save is only logged.
std::expected<uint64_t, std::string> calculate_file_tokens(
    const std::string& path, const AppHandle& app, cache_service::CacheState& cache,
    const std::optional<std::string>& workspace_folder = std::nullopt);

// The counts of many files: binary and unreadable paths (missing files and folders included)
// count 0 (only binary files whose bytes were read are cached), cache hits are answered as
// cached, the rest are counted and cached. Each path the cache does not answer from its metadata
// is read, tested and counted in a task of its own, all in parallel, and a long text in parts on
// several threads (Tokenizer::parts); the cache is then consulted and updated path by path, in
// order, in the calling task. A path given twice has one entry. When anything in the cache
// changed, one save is requested and runs behind the answer (save_cache_later). Errors: "Failed
// to initialize tokenizer: {error}" and the cache lookup's error (first pass); every other fault
// is logged and the path counts 0 or is left out.
std::expected<CountMap, std::string> calculate_tokens_for_files(
    const std::vector<std::string>& paths, const AppHandle& app, cache_service::CacheState& cache,
    const std::optional<std::string>& workspace_folder = std::nullopt);

// Sets `token_count` of every file node below `nodes` (the top-level nodes of a walked tree)
// whose count task delivered a result: binary, unreadable and non-UTF-8 files get 0; folders
// are left alone. Never fails and never touches the cache; a failed task prints a warning on
// stderr and leaves its node without a count. A file that does not read as UTF-8 prints
// "Warning: Failed to read file {path}: {error}" on stderr, the path's control characters
// escaped as log lines escape them.
void fill_tokens_in_tree(std::vector<domain::FileTreeNode>& nodes, SharedTokenizer tokenizer,
                         const std::optional<std::string>& workspace_folder = std::nullopt);

// Appends a pointer to each file node of `nodes`, depth first: a folder's files come before
// its next sibling; folders without children are skipped.
void collect_file_nodes(std::vector<domain::FileTreeNode>& nodes, std::vector<domain::FileTreeNode*>& out);

}  // namespace vantrel::services::token_service
