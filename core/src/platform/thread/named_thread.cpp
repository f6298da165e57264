/*
 * Runs a function on a joined thread with a chosen name and stack size, and carries its exception
 * back as text in a Job shared by both threads.
 */
#include "platform/thread/named_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace vantrel::thread {

namespace {

struct Job {
  std::string name;
  std::function<void()> fn;
  std::optional<std::string> failure;
};

void* thread_main(void* data) {
  auto* job = static_cast<Job*>(data);
  // Linux refuses a name over 15 bytes outright instead of shortening it, so it is cut here.
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  try {
    // An exception leaving the thread's start function would end the whole process.
    job->fn();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "an unknown exception";
  }
  if (job->failure) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", job->name.c_str(), job->failure->c_str());
    std::fflush(stderr);
  }
  return nullptr;
}

}  // namespace

std::expected<void, ThreadFailure> run_and_join(const std::string& name, std::size_t stack_size,
                                                std::function<void()> fn) {
  // Lives on the caller's stack, which is enough because the join below outlasts the thread's use
  // of it.
  Job job{name, std::move(fn), std::nullopt};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // The pthread calls return their error number, so rc is used, not errno.
    return std::unexpected(ThreadFailure{ThreadFailure::Kind::kSpawn, std::strerror(rc)});
  }
  pthread_join(thread, nullptr);
  if (job.failure) return std::unexpected(ThreadFailure{ThreadFailure::Kind::kFatal, *job.failure});
  return {};
}

}  // namespace vantrel::thread
