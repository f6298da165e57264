// Build tool: writes the generated application context (a C++ source) from the context
// description (context.json), the page's build output and the icons.
//
//   context_gen --config context.json --dist DIR --icons-root DIR --out FILE [--dev]
//
// Every file under DIR becomes a page asset keyed by its path below DIR ("/index.html",
// "/assets/index-….js"), compressed with brotli at the highest quality; the window icon is
// decoded to raw RGBA. --dev keeps the development server address in the context (a debug
// build); without it the context has none. Files are sorted, so the output is deterministic.
// Exits with status 1 and a message on any fault.

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "context_gen: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A C++ string literal holding `bytes` exactly: printable ASCII as is, everything else as
// three-digit octal escapes; split into 64-byte pieces that the compiler joins.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t in_line = 0;
  for (unsigned char c : bytes) {
    if (in_line == 64) {
      out += "\"\n    \"";
      in_line = 0;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' avoids trigraph-like sequences
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
    ++in_line;
  }
  return out + "\"";
}

std::string mime_for(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json" || ext == ".map") return "application/json";
  if (ext == ".webmanifest") return "application/manifest+json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".webp") return "image/webp";
  if (ext == ".ico") return "image/vnd.microsoft.icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".woff") return "font/woff";
  if (ext == ".ttf") return "font/ttf";
  if (ext == ".wasm") return "application/wasm";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::string compress(const std::string& data) {
  std::size_t cap = BrotliEncoderMaxCompressedSize(data.size());
  if (cap == 0) cap = data.size() + 1024;
  std::string out(cap, '\0');
  std::size_t out_size = cap;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fail("brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

std::string icon_rgba(const fs::path& path, int& width, int& height) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) fail("cannot decode " + path.string() + ": " + (error ? error->message : "?"));
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(pixbuf);
  width = gdk_pixbuf_get_width(with_alpha);
  height = gdk_pixbuf_get_height(with_alpha);
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha);
  std::string rgba;
  rgba.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    rgba.append(reinterpret_cast<const char*>(pixels + static_cast<std::size_t>(y) * stride),
                static_cast<std::size_t>(width) * 4);
  }
  g_object_unref(with_alpha);
  return rgba;
}

std::string str(const json& value) { return literal(value.get<std::string>()); }

std::string string_list(const json& list) {
  std::string out = "{";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + str(list[i]);
  return out + "}";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path config_path, dist, icons_root, out_path;
  bool dev = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) fail("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--config") config_path = next();
    else if (arg == "--dist") dist = next();
    else if (arg == "--icons-root") icons_root = next();
    else if (arg == "--out") out_path = next();
    else if (arg == "--dev") dev = true;
    else fail("unknown argument " + arg);
  }
  if (config_path.empty() || dist.empty() || icons_root.empty() || out_path.empty()) {
    fail("usage: context_gen --config FILE --dist DIR --icons-root DIR --out FILE [--dev]");
  }

  json config;
  try {
    config = json::parse(read_file(config_path));
  } catch (const std::exception& e) {
    fail(config_path.string() + ": " + e.what());
  }

  if (!fs::is_regular_file(dist / "index.html")) {
    fail(dist.string() + " holds no index.html: build the page first (npm run build in page/)");
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::ostringstream o;
  o << "// Generated by context_gen from context.json, the page build and the icons. Do not edit.\n"
    << "#include \"app/context.h\"\n\n"
    << "namespace {\n\n"
    << "using vantrel::shell::Asset;\n\n";
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string data = read_file(files[i]);
    const std::string packed = compress(data);
    const std::string key = "/" + fs::relative(files[i], dist).generic_string();
    o << "constexpr char kAsset" << i << "[] =\n    " << literal(packed) << ";\n\n";
    entries.push_back("    {" + literal(key) + ", " + literal(mime_for(files[i])) + ", " +
                      std::to_string(data.size()) + "u, {kAsset" + std::to_string(i) + ", " +
                      std::to_string(packed.size()) + "u}},\n");
  }
  o << "constexpr Asset kAssets[] = {\n";
  for (const auto& e : entries) o << e;
  o << "};\n\n";

  int icon_w = 0, icon_h = 0;
  const std::string rgba = icon_rgba(icons_root / config.at("windowIcon").get<std::string>(), icon_w, icon_h);
  o << "constexpr char kWindowIcon[] =\n    " << literal(rgba) << ";\n\n"
    << "}  // namespace\n\n"
    << "namespace vantrel::app {\n\n"
    << "shell::AppContext build_context() {\n"
    << "  shell::AppContext c;\n"
    << "  c.product_name = " << str(config.at("productName")) << ";\n"
    << "  c.version = " << str(config.at("version")) << ";\n"
    << "  c.identifier = " << str(config.at("identifier")) << ";\n"
    << "  c.maker = " << str(config.at("maker")) << ";\n"
    << "  c.package_name = " << str(config.at("packageName")) << ";\n"
    << "  c.description = " << str(config.at("description")) << ";\n";
  for (const auto& w : config.at("windows")) {
    o << "  c.windows.push_back({" << str(w.at("label")) << ", " << str(w.at("url")) << ", "
      << str(w.at("title")) << ", " << w.at("width").get<int>() << ", " << w.at("height").get<int>()
      << ", " << (w.at("resizable").get<bool>() ? "true" : "false") << "});\n";
  }
  for (const auto& d : config.at("security").at("csp")) {
    o << "  c.csp.push_back({" << str(d.at(0)) << ", " << string_list(d.at(1)) << "});\n";
  }
  for (const auto& cap : config.at("security").at("capabilities")) {
    o << "  c.capabilities.push_back({" << str(cap.at("identifier")) << ", " << str(cap.at("description"))
      << ", " << string_list(cap.at("windows")) << ", " << (cap.at("local").get<bool>() ? "true" : "false")
      << ", " << string_list(cap.at("permissions")) << "});\n";
  }
  const json& up = config.at("updater");
  o << "  c.updater = {" << (up.at("active").get<bool>() ? "true" : "false") << ", "
    << string_list(up.at("endpoints")) << ", " << str(up.at("pubkey")) << "};\n"
    << "  c.bundle_icons = " << string_list(config.at("icons")) << ";\n"
    << "  c.window_icon = {" << icon_w << ", " << icon_h << ", {kWindowIcon, " << rgba.size() << "u}};\n";
  if (dev) o << "  c.dev_url = " << str(config.at("build").at("devUrl")) << ";\n";
  o << "  c.assets = kAssets;\n"
    << "  return c;\n"
    << "}\n\n"
    << "}  // namespace vantrel::app\n";

  const fs::path tmp = out_path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << o.str();
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, out_path);
  return 0;
}
