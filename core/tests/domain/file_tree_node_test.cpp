/*
 * Compares the JSON text written for file tree nodes byte for byte: key order, nesting and nulls
 * against a literal, string escapes against the output of the nlohmann library.
 */
#include "domain/file_tree_node.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantrel::domain {
namespace {

TEST(FileTreeNodeJson, KeysInOrderNullsWrittenNonAsciiUnescaped) {
  // Leaves children, is_directory and token_count unset; they are written as null, false and null,
  // not left out.
  FileTreeNode file{.name = "caf\xc3\xa9 \"q\".txt", .path = "/r/caf\xc3\xa9 \"q\".txt", .last_modified = 1700000000};
  FileTreeNode root{.name = "r",
                    .path = "/r",
                    .children = std::vector<FileTreeNode>{file},
                    .is_directory = true,
                    .token_count = 12,
                    .last_modified = 1};
  EXPECT_EQ(to_json({root}),
            "[{\"name\":\"r\",\"path\":\"/r\",\"children\":[{\"name\":\"caf\xc3\xa9 \\\"q\\\".txt\","
            "\"path\":\"/r/caf\xc3\xa9 \\\"q\\\".txt\",\"children\":null,\"is_directory\":false,"
            "\"token_count\":null,\"last_modified\":1700000000}],\"is_directory\":true,"
            "\"token_count\":12,\"last_modified\":1}]");
  EXPECT_EQ(to_json({}), "[]");
}

TEST(FileTreeNodeJson, StringEscapesMatchTheJsonLibrary) {
  std::string every_control;
  // Covers 0x01 to 0x1f; the next line adds backslash, quote, slash, DEL and a three-byte UTF-8
  // character.
  for (int c = 1; c < 0x20; ++c) every_control.push_back(static_cast<char>(c));
  every_control += "\\\"/\x7f\xe2\x94\x94";
  FileTreeNode node{.name = every_control, .path = every_control};
  std::string ours;
  append_json(ours, node);
  // The ordered type is needed because plain json sorts its keys and would put children first.
  const nlohmann::ordered_json reference = {{"name", every_control},       {"path", every_control},
                                            {"children", nullptr},       {"is_directory", false},
                                            {"token_count", nullptr},    {"last_modified", nullptr}};
  EXPECT_EQ(ours, reference.dump());
}

}  // namespace
}  // namespace vantrel::domain
