#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/store/store.h"
#include "platform/store/store_error.h"

namespace vantrel::store {

class AutoSaver;

// The key-value store facility: the stores of one data directory, opened by name.
//
// A name is a plain file name ("cache.dat"): a name that is empty, ".", ".." or holds a path
// separator ('/' or '\\') is refused with a kInvalidName error, so no name can reach outside the
// data directory (the page opens stores by name too). A name holding a NUL byte names no file
// (see fs::is_system_path): its store opens empty and every save of it fails.
//
// The first open() of a name in a run reads its file; later opens return the same object and
// do not read again. A missing, unreadable (a folder, no permission, a FIFO or device, a
// symlink loop) or unparsable file, one whose content is not a JSON object, or one that nests
// deeper than json::kMaxNesting, opens as an empty store, with a WARN line unless it is
// missing; nothing is written by opening, and the data directory is only created by the first
// save. That first save keeps an unusable file aside under a name that says why (see
// unreadable_copies.h; a folder is never moved, and its saves fail). A file that is a symbolic
// link is read and written through the link, which stays (see Store).
//
// At exit the application calls save_all(), which writes every store opened during the run; the
// destructor stops the auto-save and calls save_all() when nobody did (otherwise it writes the
// stores changed since). Thread-safe.
class StoreRegistry {
 public:
  struct Options {
    std::chrono::milliseconds auto_save_delay{100};
  };

  explicit StoreRegistry(std::filesystem::path data_dir);
  StoreRegistry(std::filesystem::path data_dir, Options options);
  ~StoreRegistry();

  StoreRegistry(const StoreRegistry&) = delete;
  StoreRegistry& operator=(const StoreRegistry&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }

  // The store of `name`, read from data_dir()/name at its first opening.
  std::expected<std::shared_ptr<Store>, StoreError> open(std::string_view name);

  // Writes every store opened so far, after calling every flush that add_pending_writer()
  // registered. Failures are logged (target vantrel_lib::platform::store) and returned as
  // (name, error); the other stores are still written.
  std::vector<std::pair<std::string, StoreError>> save_all();

  // Registers `flush`, which save_all() calls first (in the order of registration, also those
  // registered while it runs), without any lock of the registry held: a writer that sets a
  // store's value behind its callers (the token cache's) waits there for its last write, and
  // work that feeds such a writer (the commands still running) is let finish before it, so every
  // way out of the program, which ends with save_all(), keeps that value. `flush` must not call
  // save_all().
  void add_pending_writer(std::function<void()> flush);

 private:
  std::vector<std::shared_ptr<Store>> open_stores() const;

  const std::filesystem::path data_dir_;
  const std::shared_ptr<AutoSaver> saver_;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Store>, std::less<>> stores_;  // guarded by mutex_
  bool saved_all_ = false;                                              // guarded by mutex_
  std::vector<std::function<void()>> pending_writers_;                  // guarded by mutex_
};

// Checks that `name` is a plain file name (see StoreRegistry).
std::expected<void, StoreError> validate_store_name(std::string_view name);

}  // namespace vantrel::store
