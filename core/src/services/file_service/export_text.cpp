#include "services/file_service/export_text.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "platform/fs/path_calls.h"
#include "platform/fs/read_file.h"
#include "platform/text/quoted_path.h"
#include "services/file_service/binary_file.h"

namespace vantrel::services::file_service {
namespace {

constexpr std::string_view kFence = "```";

void render_into(std::string& out, const std::vector<domain::FileTreeNode>& nodes, std::string& prefix) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const bool last = i + 1 == nodes.size();
    out += prefix;
    out += last ? "└── " : "├── ";
    out += nodes[i].name;
    out += '\n';
    if (nodes[i].children) {
      const size_t before = prefix.size();
      prefix += last ? "    " : "│   ";
      render_into(out, *nodes[i].children, prefix);
      prefix.resize(before);
    }
  }
}

bool is_regular_file(const std::string& path) {
  const auto st = fs::stat_path(path);
  return st && S_ISREG(st->st_mode);
}

void append_block(std::string& out, std::string_view extension, std::string_view body) {
  out += kFence;
  out += extension;
  out += '\n';
  out += body;
  if (body.empty() || body.back() != '\n') out += '\n';
  out += kFence;
  out += "\n\n";
}

}  // namespace

std::string render_tree_as_ascii(const std::vector<domain::FileTreeNode>& nodes, std::string_view prefix) {
  std::string out;
  std::string running(prefix);
  render_into(out, nodes, running);
  return out;
}

std::string generate_file_tree_text(std::string_view root_label, const std::vector<domain::FileTreeNode>& nodes) {
  std::string out(root_label);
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

std::string build_file_content_string(const std::vector<std::string>& paths) {
  std::string out = "<file_contents>\n";
  for (const std::string& path : paths) {
    if (!is_regular_file(path)) {
      fmt::print(stderr, "Warning: File does not exist: {}\n", text::quote_path(path));
      continue;
    }
    const std::string_view extension = path_extension(path);
    out += "File: ";
    out += path;
    out += '\n';
    if (is_likely_binary_file(path)) {
      append_block(out, extension, "[Binary file]\n");
      continue;
    }
    auto content = fs::read_text_file(path);
    if (!content) {
      fmt::print(stderr, "Warning: Failed to read file {} as UTF-8: {}\n", path, content.error());
      append_block(out, extension, "[Could not read content]\n");
      continue;
    }
    append_block(out, extension, *content);
  }
  out += "</file_contents>";
  return out;
}

std::expected<void, std::string> copy_to_clipboard(clipboard::Clipboard& clipboard, std::string_view text) {
  if (auto opened = clipboard.open(); !opened) {
    return std::unexpected("Failed to access clipboard: " + opened.error());
  }
  auto written = clipboard.set_text(text);
  clipboard.release();
  if (!written) return std::unexpected("Failed to copy to clipboard: " + written.error());
  return {};
}

}  // namespace vantrel::services::file_service
