#include "services/file_service/export_text.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <new>
#include <optional>
#include <stdexcept>

#include "platform/fs/path_calls.h"
#include "platform/fs/read_file.h"
#include "platform/fs/read_unless_binary.h"
#include "platform/fs/workspace_root.h"
#include "platform/text/quoted_path.h"
#include "platform/text/utf8.h"
#include "services/file_service/binary_file.h"

namespace vantrel::services::file_service {
namespace {

constexpr std::string_view kFence = "```";

// Appends a name or path to one of the export's own lines. A control character in it (a line
// feed in a file name, an escape sequence) would start a line of its own or act on a terminal:
// it is written escaped, as log lines write it. Names without one are appended unchanged.
void append_line_text(std::string& out, std::string_view text) {
  if (text::has_controls(text)) {
    out += text::escape_controls(text);
  } else {
    out += text;
  }
}

void render_into(std::string& out, const std::vector<domain::FileTreeNode>& nodes, std::string& prefix) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const bool last = i + 1 == nodes.size();
    out += prefix;
    out += last ? "└── " : "├── ";
    append_line_text(out, nodes[i].name);
    out += '\n';
    if (nodes[i].children) {
      const size_t before = prefix.size();
      prefix += last ? "    " : "│   ";
      render_into(out, *nodes[i].children, prefix);
      prefix.resize(before);
    }
  }
}

// The size of the regular file at `path` (symbolic links followed), or nullopt when nothing
// exists there or it is not a regular file.
std::optional<size_t> regular_file_size(const std::string& path) {
  const auto st = fs::stat_path(path);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  return static_cast<size_t>(st->st_size);
}

// The opening fence, followed by the extension, which is part of the file's name and so is
// escaped as the name is.
void append_fence_line(std::string& out, std::string_view extension) {
  out += kFence;
  append_line_text(out, extension);
  out += '\n';
}

// The bytes one file's block adds around its path and contents: "File: ", the fence lines,
// the line feeds, the placeholder of a binary file, and the byte the read probes past the end.
constexpr size_t kBlockOverhead = 48;

}  // namespace

std::string render_tree_as_ascii(const std::vector<domain::FileTreeNode>& nodes, std::string_view prefix) {
  std::string out;
  std::string running(prefix);
  render_into(out, nodes, running);
  return out;
}

std::string generate_file_tree_text(std::string_view root_label, const std::vector<domain::FileTreeNode>& nodes) {
  std::string out;
  append_line_text(out, root_label);
  out += '\n';
  out += render_tree_as_ascii(nodes, "");
  return out;
}

std::string_view path_extension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

void build_file_content_string(std::string& out, const std::vector<std::string>& paths,
                               const std::optional<std::string>& workspace_folder) {
  std::optional<fs::WorkspaceRoot> root;
  if (workspace_folder) root.emplace(*workspace_folder);
  const fs::WorkspaceRoot* inside = root ? &*root : nullptr;

  // A first pass takes each file's size, so that the text is sized once and every file is read
  // straight into its place. The sizes only size the text; what is read, and whether, is
  // decided by the read of each file below.
  std::vector<std::optional<size_t>> sizes;
  sizes.reserve(paths.size());
  size_t expected = out.size() + 64;
  for (const std::string& path : paths) {
    const bool elsewhere = inside != nullptr && !inside->relative(path);
    sizes.push_back(elsewhere ? std::nullopt : regular_file_size(path));
    expected += kBlockOverhead + path.size() + path_extension(path).size() + sizes.back().value_or(0);
  }
  // The sizes are a hint (files change, and a binary file's contents are never kept), so a
  // size that cannot be reserved is no failure: the text then grows as it goes.
  try {
    out.reserve(expected);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  fs::advise_huge_pages(out);

  out += "<file_contents>\n";
  for (const std::string& path : paths) {
    const size_t block_start = out.size();
    out += "File: ";
    append_line_text(out, path);
    out += '\n';
    append_fence_line(out, path_extension(path));
    // The file is read once; the binary test looks at the head of those same bytes, so a file
    // that changes meanwhile cannot pass the test with one content and be exported with another.
    // Whether the path names a regular file (inside the workspace folder) is decided by that
    // same open, on the object opened.
    const size_t start = out.size();
    auto read = append_unless_binary(path, out, inside);
    if (!read && read.error().failure != fs::ReadFailure::kUnreadable) {
      out.resize(block_start);
      if (read.error().failure == fs::ReadFailure::kOutside) {
        fmt::print(stderr, "Warning: File lies outside the workspace folder: {}\n", text::quote_path(path));
      } else {
        fmt::print(stderr, "Warning: File does not exist: {}\n", text::quote_path(path));
      }
      continue;
    }
    const std::string_view content(out.data() + start, out.size() - start);
    if (!read || read->binary) {  // a regular file that cannot be read counts as binary
      out += "[Binary file]\n";
    } else if (!text::is_valid_utf8(content)) {
      out.resize(start);
      fmt::print(stderr, "Warning: Failed to read file {} as UTF-8: {}\n", text::escape_controls(path), fs::kNotUtf8);
      out += "[Could not read content]\n";
    } else if (content.empty() || content.back() != '\n') {
      out += '\n';
    }
    out += kFence;
    out += "\n\n";
  }
  out += "</file_contents>";
}

std::expected<void, std::string> copy_to_clipboard(clipboard::Clipboard& clipboard, std::string text) {
  if (auto opened = clipboard.open(); !opened) {
    return std::unexpected("Failed to access clipboard: " + opened.error());
  }
  auto written = clipboard.set_text(std::move(text));
  clipboard.release();
  if (!written) return std::unexpected("Failed to copy to clipboard: " + written.error());
  return {};
}

}  // namespace vantrel::services::file_service
