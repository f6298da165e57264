/*
 * Fetches an https address into memory or into an open descriptor, within size and time limits.
 * Both entry points fill a Sink and hand it to one transfer routine, which sets up a libcurl
 * handle and passes the Sink to the header and body callbacks. A callback can stop the transfer
 * only through its return value, so it first records the reason in the Sink. After the transfer
 * those records are examined before libcurl's own result, then the HTTP status and the announced
 * length.
 */
#include "platform/updater/https_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/fs/os_error.h"
#include "platform/fs/read_file.h"

namespace vantrel::updater {

namespace {

// Global set-up must come before the first handle is made; call_once keeps concurrent first
// transfers from running it twice.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by the callbacks and perform() for one transfer. The body goes to `memory` when
// that is set, otherwise to `fd`. Neither pointer owns its target, so both targets must outlive
// the transfer.
struct Sink {
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool too_large = false;
  int write_errno = 0;  // why writing the body failed; 0 while it has not
  std::string* memory = nullptr;
  int fd = -1;
  const Progress* progress = nullptr;
  bool cancelled = false;
  std::optional<std::uint64_t> total;
};

// Returning a number other than the bytes offered makes libcurl abort, which is how the limit, a
// failed write and a cancellation end the transfer.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Checked before storing, so no byte beyond the limit is kept. A body of exactly max_bytes
  // passes: with a limit of 10 and 8 received, 2 more are accepted and 3 are refused.
  if (sink->received + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  if (sink->memory) {
    sink->memory->append(data, n);
  } else {
    size_t done = 0;
    // write() may take only part of the data, so the loop goes on from `done` until the whole
    // chunk is stored.
    while (done < n) {
      const ssize_t w = ::write(sink->fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // Kept now: the transfer's own calls may change errno before the failure is reported.
        sink->write_errno = w < 0 ? errno : EIO;
        return 0;
      }
      done += static_cast<size_t>(w);
    }
  }
  sink->received += n;
  // Both the pointer and the function it points to may be empty; in either case no progress is
  // reported.
  if (sink->progress && *sink->progress && !(*sink->progress)(sink->received, sink->total)) {
    sink->cancelled = true;
    return 0;
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  // The announced length, for progress; a new response (after a redirect) replaces it.
  auto* sink = static_cast<Sink*>(user);
  std::string_view line(data, size * count);
  constexpr std::string_view kName = "content-length:";
  // A status line opens a new response, so the length from a redirect must not be held against the
  // final body.
  if (line.substr(0, 5) == "HTTP/") sink->total.reset();
  if (line.size() > kName.size()) {
    std::string lower(line.substr(0, kName.size()));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == kName) {
      try {
        // stoull skips the blank after the colon and stops at the line ending. A value that is not
        // a number, or is too large, throws and leaves the length unknown.
        sink->total = std::stoull(std::string(line.substr(kName.size())));
      } catch (...) {
        sink->total.reset();
      }
    }
  }
  return size * count;
}

std::expected<void, std::string> perform(const std::string& url, const HttpsOptions& options, Sink& sink) {
  // Checked before any file is read or any handle is made.
  if (!is_https_url(url)) return std::unexpected(fmt::format("refused to fetch {}: only https addresses are allowed", url));
  // The trusted authorities reach libcurl as bytes read through the path boundary, never as a
  // file name that libcurl would open itself.
  std::string ca_bundle;
  if (options.ca_file) {
    auto read = fs::read_regular_file(options.ca_file->string());
    if (!read) {
      return std::unexpected(fmt::format("cannot read the certificate authorities in {}: {}", options.ca_file->string(),
                                         read.error().describe()));
    }
    ca_bundle = std::move(*read);
  }
  init_curl();
  CURL* h = curl_easy_init();
  if (!h) return std::unexpected("cannot start an HTTPS transfer");
  // libcurl writes its message here during the transfer, so the buffer must live until the handle
  // is cleaned up. Zeroing it lets an empty message be told from a real one.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) {
    // With CURL_BLOB_COPY libcurl keeps its own copy, so the blob struct may go out of scope
    // before the transfer runs.
    curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  // This lets libcurl refuse early when the announced length is too large; on_write still catches
  // a body that gives no length.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  // Keeps libcurl from using signals for timeouts, which matters when transfers run on worker
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(h);

  // An abort from on_write reaches `rc` only as a general write error, so the Sink's reasons are
  // tested before it to give the precise message.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(fmt::format("refused {}: the answer is larger than {} bytes", url, options.max_bytes));
  }
  if (sink.write_errno != 0) {
    return std::unexpected(fmt::format("cannot store the download of {}: {}", url, fs::os_error_text(sink.write_errno)));
  }
  if (sink.cancelled) return std::unexpected(fmt::format("the download of {} was cancelled", url));
  if (rc == CURLE_PARTIAL_FILE) return std::unexpected(fmt::format("the download of {} ended early (truncated)", url));
  if (rc != CURLE_OK) {
    return std::unexpected(fmt::format("request to {} failed: {}", url, errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  }
  // The body of an error answer has already gone to the sink by now, so the caller must not use
  // what was stored when this fails.
  if (status != 200) return std::unexpected(fmt::format("request to {} failed with HTTP status {}", url, status));
  if (sink.total && *sink.total != sink.received) {
    return std::unexpected(fmt::format("the download of {} ended early (truncated)", url));
  }
  return {};
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kPrefix = "https://";
  if (url.size() <= kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kPrefix[i]) return false;
  }
  return true;
}

std::expected<std::string, std::string> https_get(const std::string& url, const HttpsOptions& options) {
  std::string body;
  Sink sink;
  sink.max_bytes = options.max_bytes;
  sink.memory = &body;
  if (auto done = perform(url, options, sink); !done) return std::unexpected(done.error());
  return body;
}

std::expected<void, std::string> https_download(const std::string& url, int out, const HttpsOptions& options,
                                                const Progress& progress) {
  Sink sink;
  sink.max_bytes = options.max_bytes;
  sink.fd = out;
  sink.progress = &progress;
  auto done = perform(url, options, sink);
  // Synced only after a complete transfer. A sync that fails turns the success into an error,
  // since the data may not have reached the disk.
  if (done && ::fsync(out) != 0) {
    done = std::unexpected(fmt::format("cannot store the download of {}: {}", url, fs::os_error_text(errno)));
  }
  return done;
}

}  // namespace vantrel::updater
