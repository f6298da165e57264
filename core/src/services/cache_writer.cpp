#include "services/cache_writer.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "platform/store/store_registry.h"

namespace vantrel::services::cache_service {

CacheWriter::CacheWriter(Write write, std::chrono::milliseconds spacing)
    : write_(std::move(write)), spacing_(spacing) {}

CacheWriter::~CacheWriter() { stop(); }

void CacheWriter::request(const AppHandle& app, OnFailure on_failure) {
  bool register_now = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    register_now = !registered_ && app.stores != nullptr;
    registered_ = registered_ || register_now;
  }
  // Registered before the first request is queued, so a save_all() that follows the request
  // always finds the writer. Outside the lock: the registry takes its own.
  if (register_now) {
    app.stores->add_pending_writer([weak = weak_from_this()] {
      if (auto writer = weak.lock()) writer->flush();
    });
  }
  std::string not_started;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // The thread first: a request is counted only once a thread will serve it, or flush()
    // would wait for it for ever.
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error& e) {
        not_started = e.what();
      }
    }
    if (not_started.empty()) {
      app_ = app;
      waiting_.push_back(std::move(on_failure));
      ++requested_;
    }
  }
  if (!not_started.empty()) {
    // Nothing is queued; the next request tries to start the thread again.
    if (on_failure) on_failure("Failed to start the cache writer thread: " + not_started);
    return;
  }
  wake_.notify_one();
}

void CacheWriter::flush() {
  std::unique_lock lock(mutex_);
  const uint64_t target = requested_;
  if (served_ >= target) return;
  // A write waiting out its spacing starts now.
  ++flushing_;
  wake_.notify_all();
  finished_.wait(lock, [&] { return served_ >= target; });
  --flushing_;
}

void CacheWriter::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    thread = std::move(thread_);
  }
  wake_.notify_all();
  // The thread ends only once no request is left, so stopping also flushes.
  if (thread.joinable()) thread.join();
}

uint64_t CacheWriter::writes_done() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void CacheWriter::run() {
  ::pthread_setname_np(::pthread_self(), "cache-writer");
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    // Requests that arrive while the spacing runs join this write.
    if (last_end_) {
      wake_.wait_until(lock, *last_end_ + spacing_, [&] { return stopping_ || flushing_ > 0; });
    }
    // Every request queued so far is served by this one write, which copies the cache only
    // once it runs, after all of their updates.
    std::vector<OnFailure> served = std::move(waiting_);
    waiting_.clear();
    const uint64_t upto = requested_;
    const AppHandle app = app_;
    lock.unlock();
    std::expected<void, std::string> written;
    try {
      written = write_(app);
    } catch (const std::exception& e) {
      written = std::unexpected(std::string(e.what()));
    }
    if (!written) {
      for (const OnFailure& report : served) {
        if (report) report(written.error());
      }
    }
    last_end_ = std::chrono::steady_clock::now();
    lock.lock();
    served_ = upto;
    ++writes_;
    finished_.notify_all();
  }
}

}  // namespace vantrel::services::cache_service
