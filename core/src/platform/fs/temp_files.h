#pragma once

// Temporary files that a writer fills beside their final place and then renames over it.
// The writer holds its temporary file locked (flock) for as long as it uses it, so a file of
// such a name that no process holds locked is a leftover of a writer that was cut short (a
// kill, a crash, a file size limit) and may be removed.

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

namespace vantrel::fs {

// Removes, in `folder`, the files named `name_prefix` followed by six characters (what
// TempFile::create makes of "{folder}/{name_prefix}XXXXXX") that are regular files of
// this user which no process holds locked. One that a live writer holds stays; symbolic
// links and anything that is not a regular file are left alone and never opened for reading.
// Failures are ignored: a leftover that cannot be removed now is tried again next time.
void remove_stale_temp_files(const std::string& folder, std::string_view name_prefix);

// A locked temporary file that one writer fills through its descriptor and then renames over
// its final place. Until renamed it is removed when the object goes: its name first, then the
// descriptor, so the lock lasts as long as the name. Movable, not copyable; one thread at a time.
class TempFile {
 public:
  // Creates a new file from `path_template`, whose last six characters are "XXXXXX" (mkostemp
  // replaces them; mode 0600, opened for reading and writing), and locks it for as long as its
  // descriptor stays open. Fails with errno, also when the lock cannot be taken: an unlocked
  // file would look like a leftover to remove_stale_temp_files in another process, which could
  // remove it while in use. On failure nothing is left behind.
  static std::expected<TempFile, int> create(std::string path_template);

  TempFile(TempFile&& other) noexcept;
  // Removes this object's own file first (as the destructor does), then takes `other`'s.
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Writes all of `bytes` at the descriptor's position.
  std::expected<void, int> write_all(std::string_view bytes);
  // fsync(2) of the file.
  std::expected<void, int> sync();
  // fchmod(2) of the file: its permission bits become `mode`.
  std::expected<void, int> set_mode(mode_t mode);
  // Renames the file over `target` (rename_durably) while it is still open, so still locked,
  // then closes it. Fails with ESTALE, renaming nothing, when its name now names another file
  // (put in its place since), ENOENT when the name is gone. On success the file is `target`'s
  // and this object owns nothing more; on failure it still owns the temporary file's name.
  std::expected<void, int> rename_over(const std::string& target);

 private:
  TempFile(std::string path, int fd, dev_t device, ino_t inode)
      : path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}

  std::string path_;  // empty once renamed
  int fd_;            // -1 once closed
  dev_t device_;      // the file's identity, to tell it from another put under its name
  ino_t inode_;
};

// Creates a new private folder (mode 0700) named `name_prefix` and six random characters in the
// system's folder for temporary files ($TMPDIR when it is an absolute path, else /tmp). Answers
// its path, or fails with errno.
std::expected<std::string, int> make_temp_folder(std::string_view name_prefix);

}  // namespace vantrel::fs
