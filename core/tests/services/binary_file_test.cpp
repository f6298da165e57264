/*
 * Checks the guess whether a file is binary, from its content and from its path. A NUL or more
 * than 10% control characters within the first 2048 bytes makes it binary.
 */
#include "services/file_service/binary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace vantrel::services::file_service {
namespace {

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST(BinaryFile, ContentThresholds) {
  struct Case {
    const char* name;
    std::string content;
    bool binary;
  };
  // Ten percent of 2048 is 204.8, so 204 control characters pass and 205 do not. The explicit
  // length in the NUL case keeps the string from ending at its first byte.
  const Case cases[] = {
      {"empty", "", false},
      {"plain text", "hello\n", false},
      {"tab lf cr never count", repeat('\t', 10) + repeat('\n', 10) + repeat('\r', 10), false},
      {"NUL at start", std::string("\0abc", 4), true},
      {"NUL at 2047", repeat('a', 2047) + std::string(1, '\0'), true},
      {"NUL only after the window", repeat('a', 2048) + std::string(1, '\0'), false},
      {"204 of 2048 control", repeat('\x1b', 204) + repeat('a', 1844), false},
      {"205 of 2048 control", repeat('\x1b', 205) + repeat('a', 1843), true},
      {"1 of 10 control (exactly 10%)", "\x0c" + repeat('a', 9), false},
      {"2 of 10 control", "\x0b\x1b" + repeat('a', 8), true},
      {"127 and high bytes pass", repeat('\x7f', 50) + repeat('\xff', 50), false},
      {"controls after the window ignored", repeat('a', 2048) + repeat('\x01', 4000), false},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(is_likely_binary_content(c.content), c.binary) << c.name;
    // The same content must get the same answer when read from disk; each round rewrites the one
    // file.
    EXPECT_EQ(is_likely_binary_file(dir.write("f", c.content)), c.binary) << c.name;
  }
}

TEST(BinaryFile, WhatCannotBeReadIsBinaryAndNeverBlocks) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  dir.mkdir("folder");
  // A path that gives no content counts as binary, unlike an empty file, which counts as text.
  EXPECT_TRUE(is_likely_binary_file(dir / "missing"));
  EXPECT_TRUE(is_likely_binary_file(dir / "folder"));
  EXPECT_TRUE(is_likely_binary_file(dir / "fifo"));  // a FIFO without a writer would block a read
}

}  // namespace
}  // namespace vantrel::services::file_service
