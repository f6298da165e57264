/*
 * Turns the configured capabilities into the set of facility commands one window may call. The
 * constructor skips capabilities that do not apply to the window, expands the permissions of the
 * others through a fixed table, and merges the results. Grants only add up: no capability can take
 * away what another one gave.
 */
#include "shell/capability.h"

#include <map>

namespace vantrel::shell {

namespace {

// What each permission grants. The default sets are the facilities' own choice; they grant
// no more than the page's operations need, plus the obvious read-only neighbours.
const std::map<std::string, std::vector<std::string>, std::less<>>& permission_table() {
  // The transparent comparator std::less<> lets find() take a string_view without building a
  // string. A command missing from these lists is refused by the router even if its facility
  // implements it.
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {"store:default",
       {"plugin:store|load", "plugin:store|get_store", "plugin:store|get", "plugin:store|set",
        "plugin:store|has", "plugin:store|delete", "plugin:store|clear", "plugin:store|keys",
        "plugin:store|values", "plugin:store|entries", "plugin:store|length", "plugin:store|save",
        "plugin:store|reload"}},
      {"dialog:default", {"plugin:dialog|open", "plugin:dialog|confirm", "plugin:dialog|message", "plugin:dialog|ask"}},
      {"fs:default",
       {"plugin:fs|read_dir", "plugin:fs|read_file", "plugin:fs|read_text_file", "plugin:fs|stat",
        "plugin:fs|exists"}},
      {"updater:default",
       {"plugin:updater|check", "plugin:updater|download_and_install"}},
      {"core:event:default",
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"}},
      {"core:app:allow-version", {"plugin:app|version"}},
      {"process:default", {"plugin:process|restart", "plugin:process|exit"}},
      {"opener:allow-open-url", {"plugin:opener|open_url"}},
      {"opener:allow-default-urls", {}},
  };
  return table;
}

// Apart from the lone "*", patterns are compared literally: "main*" matches only a window labelled
// exactly that.
bool window_matches(const std::string& pattern, std::string_view label) {
  return pattern == "*" || pattern == label;
}

}  // namespace

// Returns a copy, so the constructor can move the strings out without emptying the shared table.
std::vector<std::string> commands_granted_by(std::string_view permission) {
  const auto& table = permission_table();
  auto it = table.find(permission);
  return it == table.end() ? std::vector<std::string>{} : it->second;
}

Permissions::Permissions(const std::vector<Capability>& capabilities, std::string_view window_label) {
  for (const Capability& cap : capabilities) {
    bool applies = false;
    for (const auto& pattern : cap.windows) applies = applies || window_matches(pattern, window_label);
    // A window without any applicable local capability ends up with empty sets and an empty
    // capability name.
    if (!applies || !cap.local) continue;
    if (capability_name_.empty()) capability_name_ = cap.identifier;
    for (const auto& permission : cap.permissions) {
      // Recorded even when the table grants nothing for it, so has() can still report a scope
      // permission such as "opener:allow-default-urls".
      held_.insert(permission);
      for (auto& command : commands_granted_by(permission)) allowed_.insert(std::move(command));
    }
  }
}

}  // namespace vantrel::shell
