/*
 * Exercises two helpers on real entries in a temporary folder: one finds the path that the links
 * at the end of a path lead to, the other moves an entry only if the new name is free. Failures
 * are compared as errno values.
 */
#include "platform/fs/link_target.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/fs/rename_no_replace.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace vantrel::fs {
namespace {

using testing::read_text;
using testing::TempDir;

TEST(FinalLinkTarget, FollowsEveryLinkAtTheEndOnly) {
  TempDir dir;
  const std::string file = dir.write("real/s.dat", "x");
  dir.mkdir("data");
  std::filesystem::create_symlink("../real/s.dat", dir / "data/relative");
  std::filesystem::create_symlink(file, dir / "data/absolute");
  // Takes two steps: chain leads to relative, which leads to ../real/s.dat. That target is joined
  // to the folder of its link, giving data/../real/s.dat with the ".." kept as written.
  std::filesystem::create_symlink("relative", dir / "data/chain");
  // The targets of this link and the next do not exist, here just the file, there its folder too;
  // both still yield a path.
  std::filesystem::create_symlink("../real/new.dat", dir / "data/dangling");
  std::filesystem::create_symlink("../nowhere/new.dat", dir / "data/dangling-folder");
  std::filesystem::create_directory_symlink(dir / "real", dir / "via");
  // Two links that point at each other have no end to reach, hence ELOOP.
  std::filesystem::create_symlink("loop-b", dir / "data/loop-a");
  std::filesystem::create_symlink("loop-a", dir / "data/loop-b");

  struct Case {
    std::string path;
    std::string expected;  // empty: fails with `error`
    int error = 0;
  } cases[] = {
      {file, file},
      {dir / "missing.dat", dir / "missing.dat"},
      {dir / "data/relative", dir / "data/../real/s.dat"},
      {dir / "data/absolute", file},
      {dir / "data/chain", dir / "data/../real/s.dat"},
      {dir / "data/dangling", dir / "data/../real/new.dat"},
      {dir / "data/dangling-folder", dir / "data/../nowhere/new.dat"},
      {dir / "via/s.dat", dir / "via/s.dat"},  // a link among the folders is the system's to follow
      {"relative-name-missing", "relative-name-missing"},
      {dir / "data/loop-a", "", ELOOP},
      {std::string("s.dat\0x", 7), std::string("s.dat\0x", 7)},  // names nothing: where a file would go
  };
  for (const auto& c : cases) {
    auto got = final_link_target(c.path);
    if (c.expected.empty()) {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error(), c.error) << c.path;
    } else {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(*got, c.expected) << c.path;
    }
  }
  EXPECT_EQ(read_text(*final_link_target(dir / "data/chain")), "x");
}

TEST(RenameNoReplace, MovesAnyEntryButNeverOverAnother) {
  TempDir dir;
  dir.write("a", "a");
  dir.write("b", "b");
  std::filesystem::create_symlink("nowhere", dir / "link");

  EXPECT_EQ(rename_no_replace(dir / "a", dir / "b").error(), EEXIST);
  // A refused move must leave both files with their own text.
  EXPECT_EQ(read_text(dir / "a"), "a");
  EXPECT_EQ(read_text(dir / "b"), "b");

  ASSERT_TRUE(rename_no_replace(dir / "a", dir / "c"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_EQ(read_text(dir / "c"), "a");

  ASSERT_TRUE(rename_no_replace(dir / "link", dir / "moved-link"));  // the link itself, not followed
  // Asks about the link itself: exists() would follow it and answer false, as its target is
  // missing.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "moved-link"));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "moved-link"), "nowhere");

  EXPECT_EQ(rename_no_replace(dir / "gone", dir / "d").error(), ENOENT);
  EXPECT_EQ(rename_no_replace(std::string("c\0x", 3), dir / "d").error(), ENOENT);
  // Here "c" exists and "d" is free, so a name cut off at the NUL would let the move succeed; the
  // next line confirms that "c" stayed.
  EXPECT_EQ(rename_no_replace(dir / "c", dir / "d" + std::string("\0x", 2)).error(), ENOENT);
  EXPECT_EQ(read_text(dir / "c"), "a");
}

}  // namespace
}  // namespace vantrel::fs
