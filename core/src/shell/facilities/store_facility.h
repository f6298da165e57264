#pragma once

#include <map>
#include <memory>

#include "platform/store/store_registry.h"
#include "shell/shell.h"

namespace vantrel::shell {

// The key-value store facility: the application's stores in its data directory, opened by
// plain file name ("../x", "/etc/x" and "a/b" are refused). Creates the registry when the
// application is built (it becomes the stores of the application handle) and writes every
// open store once more at exit.
//   "load" {"path"} -> the store's resource id; the same id for the same name;
//   "get" {"rid", "key"} -> [value, true], or [null, false] when the key is absent;
//   "set" {"rid", "key", "value"} -> null (the store saves itself about 100 ms later);
//   "has" {"rid", "key"} -> boolean; "delete" {"rid", "key"} -> whether it was present;
//   "keys" {"rid"} -> array of keys; "save" {"rid"} -> null once written.
class StoreFacility final : public Facility {
 public:
  std::string name() const override { return "store"; }
  void init(Application& app) override;
  void handle(Application& app, FacilityCall call) override;
  void exit(Application& app) override;

 private:
  std::shared_ptr<store::StoreRegistry> registry_;
  std::map<std::uint32_t, std::shared_ptr<store::Store>> by_rid_;
  std::map<std::string, std::uint32_t, std::less<>> rid_by_name_;
  std::uint32_t next_rid_ = 1;
};

}  // namespace vantrel::shell
