#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace vantrel::shell {

// Process control:
//   "restart" {} -> writes every open store, then replaces this process with the program file it
//     was started from (with the same arguments), so an installed update is what starts; answers
//     only when that fails;
//   "exit" {"code"?} -> writes every open store and ends the process with the code (default 0).
class ProcessFacility final : public Facility {
 public:
  std::string name() const override { return "process"; }
  void init(Application& app) override;
  void handle(Application& app, FacilityCall call) override;

 private:
  // Resolved when the application is built: after an update has replaced the file,
  // /proc/self/exe names the old, deleted program, while this path holds the new one.
  std::string program_;
  std::vector<std::string> argv_;
};

// The arguments of this process, from /proc/self/cmdline.
std::vector<std::string> own_arguments();

}  // namespace vantrel::shell
