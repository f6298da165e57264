#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"

namespace vantrel::shell {

// The facility commands ("plugin:<facility>|<command>") that one permission identifier grants.
// Empty for an identifier the shell does not know and for pure scope permissions such as
// "opener:allow-default-urls", which limit what a granted command accepts.
std::vector<std::string> commands_granted_by(std::string_view permission);

// The facility commands that the capabilities of the context grant to one window of local
// content. The program's own commands need no grant and are not checked here.
class Permissions {
 public:
  Permissions(const std::vector<Capability>& capabilities, std::string_view window_label);

  bool allows(std::string_view command) const { return allowed_.contains(std::string(command)); }
  // True when some capability of the window holds `permission` (used for scope permissions).
  bool has(std::string_view permission) const { return held_.contains(std::string(permission)); }
  // The identifier of the window's (first) capability, for refusal texts.
  const std::string& capability_name() const { return capability_name_; }

 private:
  std::set<std::string> allowed_;
  std::set<std::string> held_;
  std::string capability_name_;
};

}  // namespace vantrel::shell
