#include "platform/thread/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace vantrel::thread {

void finish_on_stop_signal(std::function<void()> finish) {
  sigset_t stop_signals;
  ::sigemptyset(&stop_signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&stop_signals, signal);
  ::pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::thread([stop_signals, finish = std::move(finish)] {
    ::pthread_setname_np(::pthread_self(), "stop-signals");
    int signal = 0;
    while (::sigwait(&stop_signals, &signal) != 0) {
    }
    finish();
    // Not fflush(nullptr): another thread may hold a stream's lock for good (the main thread
    // blocked reading standard input).
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(128 + signal);
  }).detach();
}

}  // namespace vantrel::thread
