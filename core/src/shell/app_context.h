#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::shell {

// One page asset as compiled into the program: its key (the path in the page's origin, starting
// with "/"), its content type, its original size and its bytes compressed with brotli.
struct Asset {
  std::string_view key;
  std::string_view mime;
  std::size_t size = 0;
  std::string_view brotli;
};

struct WindowConfig {
  std::string label;
  std::string url;  // the start page, relative to the page origin ("index.html")
  std::string title;
  int width = 0;  // inner size in logical pixels
  int height = 0;
  bool resizable = true;
};

// One security capability: the permissions granted to the windows it names, for local content.
struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;  // window label patterns; "*" is every window
  bool local = true;                 // applies to the page served from the asset table only
  std::vector<std::string> permissions;
};

struct UpdaterConfig {
  bool active = false;
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public key file
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::string_view rgba;  // width * height * 4 bytes: red, green, blue, alpha
};

// The application context: everything fixed at build time that the shell needs to run the
// program. Built once by the generated builder; moved whole into the shell.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string maker;
  std::string package_name;
  std::string description;
  std::vector<WindowConfig> windows;
  // The content security policy: directives in order, each with its sources.
  std::vector<std::pair<std::string, std::vector<std::string>>> csp;
  std::vector<Capability> capabilities;
  UpdaterConfig updater;
  std::vector<std::string> bundle_icons;
  WindowIcon window_icon;
  // A development build loads the page from this server instead of the asset table.
  std::optional<std::string> dev_url;
  std::span<const Asset> assets;
};

}  // namespace vantrel::shell
