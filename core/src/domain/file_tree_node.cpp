#include "domain/file_tree_node.h"

#include <fmt/format.h>

#include "platform/json/json_string.h"

namespace vantrel::domain {
namespace {

void append_optional_number(std::string& out, const std::optional<uint64_t>& value) {
  if (value) {
    const fmt::format_int digits(*value);
    out.append(digits.data(), digits.size());
  } else {
    out += "null";
  }
}

// The fixed part of one node's JSON: every key and punctuation with its comma, with null in
// place of each value but the two texts, is 99 bytes; numbers and escapes add a little.
constexpr size_t kNodeOverhead = 110;

// About the size of the array's JSON, so that the answer is written into one buffer sized
// once: growing it by doubling touches fresh pages and copies the text at every step.
size_t estimate_size(const std::vector<FileTreeNode>& nodes) {
  size_t size = 2;
  for (const FileTreeNode& node : nodes) {
    size += kNodeOverhead + node.name.size() + node.path.size();
    if (node.children) size += estimate_size(*node.children);
  }
  return size;
}

void append_array(std::string& out, const std::vector<FileTreeNode>& nodes) {
  out.push_back('[');
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i) out.push_back(',');
    append_json(out, nodes[i]);
  }
  out.push_back(']');
}

}  // namespace

void append_json(std::string& out, const FileTreeNode& node) {
  out += "{\"name\":";
  json::append_string(out, node.name);
  out += ",\"path\":";
  json::append_string(out, node.path);
  out += ",\"children\":";
  if (node.children) {
    append_array(out, *node.children);
  } else {
    out += "null";
  }
  out += node.is_directory ? ",\"is_directory\":true" : ",\"is_directory\":false";
  out += ",\"token_count\":";
  append_optional_number(out, node.token_count);
  out += ",\"last_modified\":";
  append_optional_number(out, node.last_modified);
  out.push_back('}');
}

std::string to_json(const std::vector<FileTreeNode>& nodes) {
  std::string out;
  const size_t estimate = estimate_size(nodes);
  out.reserve(estimate + estimate / 32);
  append_array(out, nodes);
  return out;
}

}  // namespace vantrel::domain
