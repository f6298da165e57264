/*
 * Splits both paths into components and matches them pairwise from the front, so "/ab" is not
 * below "/a" although the text starts with it.
 */
#include "platform/text/path_below.h"

#include <vector>

namespace vantrel::text {
namespace {

struct Components {
  bool absolute = false;
  // Views into the text given to components(), which must outlive them.
  std::vector<std::string_view> parts;
};

Components components(std::string_view path) {
  Components c;
  c.absolute = path.starts_with('/');
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i == path.size()) break;
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    // For "./a" the parts are "." and "a"; for "a/./b" they are "a" and "b".
    const bool leading_dot = !c.absolute && c.parts.empty() && i == 0;
    if (part != "." || leading_dot) c.parts.push_back(part);
    i = end;
  }
  return c;
}

}  // namespace

std::optional<std::string> path_below(std::string_view root, std::string_view path) {
  const Components r = components(root);
  const Components p = components(path);
  // The size check also keeps p.parts[i] in range below.
  if (r.absolute != p.absolute || r.parts.size() > p.parts.size()) return std::nullopt;
  for (size_t i = 0; i < r.parts.size(); ++i) {
    if (r.parts[i] != p.parts[i]) return std::nullopt;
  }
  std::string rest;
  for (size_t i = r.parts.size(); i < p.parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += p.parts[i];
  }
  return rest;
}

}  // namespace vantrel::text
