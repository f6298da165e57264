/*
 * Checks that opening and reading a path accept a regular file and turn other things down with the
 * right failure kind and errno. One table of paths goes through both open_regular_file and
 * read_regular_file, while a FIFO with a blocked writer stands by to show whether one of those
 * calls opened it for reading. Byte limits and a file without read permission are tried
 * afterwards.
 */
#include "platform/fs/read_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/blocked_fifo_writer.h"
#include "support/temp_dir.h"

namespace vantrel::fs {
namespace {

using testing::TempDir;

TEST(ReadRegularFile, ReadsRegularFilesOnlyAndSaysWhyNot) {
  TempDir dir;
  const std::string text = dir.write("a.txt", "hello\n");
  const std::string folder = dir.mkdir("folder");
  std::filesystem::create_symlink(text, dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "broken");
  testing::BlockedFifoWriter fifo(dir / "fifo");
  ASSERT_TRUE(fifo.ready());

  struct Case {
    std::string path;
    Follow follow;
    std::expected<std::string, ReadError> expected;
  };
  auto failure = [](ReadFailure f, int e) { return std::unexpected(ReadError{f, e}); };
  // The explicit length 5 keeps the NUL inside the string; built from the literal alone, the path
  // would end before the NUL and the row would name a.txt itself.
  const Case cases[] = {
      {text, Follow::kYes, "hello\n"},
      {dir / "link", Follow::kYes, "hello\n"},
      {dir / "link", Follow::kNo, failure(ReadFailure::kNotRegular, EINVAL)},
      {dir / "missing", Follow::kYes, failure(ReadFailure::kMissing, ENOENT)},
      {dir / "broken", Follow::kYes, failure(ReadFailure::kMissing, ENOENT)},
      {text + std::string("\0.png", 5), Follow::kYes, failure(ReadFailure::kMissing, ENOENT)},
      {text + "/below", Follow::kYes, failure(ReadFailure::kMissing, ENOTDIR)},
      {folder, Follow::kYes, failure(ReadFailure::kNotRegular, EISDIR)},
      {fifo.path(), Follow::kYes, failure(ReadFailure::kNotRegular, EINVAL)},
  };
  for (const auto& c : cases) {
    struct stat st {};
    auto fd = open_regular_file(c.path, &st, c.follow);
    auto read = read_regular_file(c.path);
    // read_regular_file is given no follow mode here, so the kNo row is compared through
    // open_regular_file alone.
    if (c.follow == Follow::kYes) {
      ASSERT_EQ(read.has_value(), c.expected.has_value()) << c.path;
      if (read) {
        EXPECT_EQ(*read, *c.expected) << c.path;
      }
    }
    ASSERT_EQ(fd.has_value(), c.expected.has_value()) << c.path;
    if (fd) {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.path;
      ::close(*fd);
      continue;
    }
    EXPECT_EQ(fd.error().failure, c.expected.error().failure) << c.path;
    EXPECT_EQ(fd.error().error_number, c.expected.error().error_number) << c.path;
  }
  // Neither the FIFO's own path nor the reads of everything else opened it for reading.
  EXPECT_FALSE(fifo.released());
  // What the writer would have seen: any open for reading, even a non-blocking one, lets it go.
  const int reader = ::open(fifo.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Polls up to 5000 times with 1 ms sleeps, since the release may show a moment after the open.
  for (int i = 0; i < 5000 && !fifo.released(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(fifo.released());
  ::close(reader);

  // A size limit cuts the text short instead of failing: 3 keeps "hel" of the six bytes, and 100
  // returns them all.
  EXPECT_EQ(read_regular_file(text, 3).value(), "hel");
  EXPECT_EQ(read_regular_file(text, 100).value(), "hello\n");
  EXPECT_EQ(read_regular_file(folder, 100).error().describe(), "Is a directory");

  if (::geteuid() != 0) {  // permission bits do not stop root
    const std::string secret = dir.write("secret.txt", "x");
    ::chmod(secret.c_str(), 0);
    const auto denied = read_regular_file(secret);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().failure, ReadFailure::kUnreadable);
    EXPECT_EQ(denied.error().describe(), "Permission denied");
  }
}

}  // namespace
}  // namespace vantrel::fs
