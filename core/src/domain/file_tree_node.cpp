#include "domain/file_tree_node.h"

#include <fmt/format.h>

#include "platform/json/json_string.h"

namespace vantrel::domain {
namespace {

void append_optional_number(std::string& out, const std::optional<uint64_t>& value) {
  if (value) {
    fmt::format_to(std::back_inserter(out), "{}", *value);
  } else {
    out += "null";
  }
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
  append_array(out, nodes);
  return out;
}

}  // namespace vantrel::domain
