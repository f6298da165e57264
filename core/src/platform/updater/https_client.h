#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantrel::updater {

// Limits and trust of one kind of HTTPS transfer.
struct HttpsOptions {
  // A PEM bundle of the certificate authorities to trust instead of the system's; set only by
  // tests, through the updater's constructor. Read before each transfer, which fails when it
  // cannot be read.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  // A transfer slower than 1 byte/s for this long is abandoned.
  std::chrono::seconds stall_timeout{30};
  std::uint64_t max_bytes = 1u << 20;
  std::string user_agent = "vantrel";
};

// Called as the body arrives: bytes received so far, and the announced length when known.
// Returning false abandons the transfer.
using Progress = std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)>;

// GET of `url` over HTTPS only: the URL and every redirect must be https (at most 5 redirects),
// the peer's certificate and host name are verified, the answer must be 200, and a body above
// `max_bytes` is refused. Fails with a text naming the URL and the reason. Blocking; call from
// a worker thread. Thread-safe (one handle per call).
std::expected<std::string, std::string> https_get(const std::string& url, const HttpsOptions& options);

// The same, writing the body through the open descriptor `out` (at its position) instead of
// memory, then syncing it to disk (fsync). A transfer that ends short of its announced length
// fails. On failure the file may hold a partial body; the caller removes it. The caller keeps
// and closes `out`.
std::expected<void, std::string> https_download(const std::string& url, int out, const HttpsOptions& options,
                                                const Progress& progress);

// True when `url` begins with "https://" (ASCII case-insensitive scheme).
bool is_https_url(std::string_view url);

}  // namespace vantrel::updater
