/*
 * Runs functions through run_on_named_thread() and checks both what the new thread sees of itself
 * and what the caller gets back. The result holds the function's value or a ThreadFailure, whose
 * kind separates a thread that could not be created from a function that threw.
 */
#include "platform/thread/named_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>

namespace vantrel::thread {
namespace {

TEST(NamedThreadTest, RunsOnANamedThreadWithExactlyTheGivenStack) {
  struct Seen {
    std::size_t stack = 0;
    std::string name;
    bool other_thread = false;
  };
  // Taken before the call and captured by value, so the new thread can compare itself with its
  // caller.
  const pthread_t caller = pthread_self();
  auto seen = run_on_named_thread<Seen>("app-context", 8 * 1024 * 1024, [caller]() {
    Seen s;
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the size is the one in effect. The call may
    // allocate inside `attr`, hence the destroy below.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &s.stack);
    pthread_attr_destroy(&attr);
    // Linux limits a thread name to 16 bytes with its final zero; "app-context" needs 12.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    s.name = name;
    s.other_thread = !pthread_equal(pthread_self(), caller);
    return s;
  });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->stack, 8u * 1024 * 1024);
  EXPECT_EQ(seen->name, "app-context");
  EXPECT_TRUE(seen->other_thread);
}

TEST(NamedThreadTest, AThrowingFunctionIsAFatalFailureReportedByTheThread) {
  ::testing::internal::CaptureStderr();
  // An exception that escapes a thread's function ends the process, so it has to be caught on that
  // thread and returned as a message.
  auto result = run_on_named_thread<int>("builder", 1 << 20, []() -> int { throw std::runtime_error("boom"); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ThreadFailure::Kind::kFatal);
  EXPECT_EQ(result.error().message, "boom");
  EXPECT_EQ(err, "thread 'builder' failed: boom\n");
}

TEST(NamedThreadTest, AThreadThatCannotBeCreatedIsASpawnFailure) {
  // A stack below the system minimum cannot be set.
  auto result = run_on_named_thread<int>("tiny", 1, []() { return 1; });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ThreadFailure::Kind::kSpawn);
  EXPECT_EQ(result.error().message, "Invalid argument");
}

}  // namespace
}  // namespace vantrel::thread
