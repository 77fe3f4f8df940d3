// SIGINT taken by a thread of its own (sigwait), so the cancel line is
// written outside a signal handler.
#include "interrupt_cancel.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <thread>

namespace orvane::cli {
namespace {

struct Watch {
  std::mutex mutex;
  platform::SocketConnection* connection = nullptr;
  InterruptMode mode = InterruptMode::Cancel;
  bool asked = false;
};

Watch& watch() {
  static Watch w;
  return w;
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  return set;
}

[[noreturn]] void end_as_interrupted() {
  ::signal(SIGINT, SIG_DFL);
  const sigset_t set = interrupt_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGINT);
  std::_Exit(130);
}

void wait_for_interrupts() {
  const sigset_t set = interrupt_set();
  for (;;) {
    int sig = 0;
    if (::sigwait(&set, &sig) != 0) continue;
    Watch& w = watch();
    std::unique_lock lock(w.mutex);
    if (w.connection && w.asked && w.mode == InterruptMode::Wait)
      std::fputs("orvane: stopped waiting; Orvane still ends the change as one step ('orvane undo --dry-run' shows "
                 "the last change)\n",
                 stderr);
    if (!w.connection || w.asked) end_as_interrupted();
    w.asked = true;
    if (w.mode == InterruptMode::Wait) {
      std::fputs("orvane: a change is made whole or not at all and is not stopped part way; waiting for its answer "
                 "(press Ctrl+C again to stop waiting)\n",
                 stderr);
      continue;
    }
    if (!w.connection->write_all("{\"cancel\":true}\n")) end_as_interrupted();
    // Said while the connection is still held: the program may answer the
    // cancel at once, and the client must not end before the user is told.
    std::fputs("orvane: stopping after the item being written (press Ctrl+C again to quit at once)\n", stderr);
  }
}

}  // namespace

bool stops_when_asked(std::string_view words) { return words == "export files" || words == "export library"; }

InterruptCancels::InterruptCancels(platform::SocketConnection& connection, InterruptMode mode) {
  const sigset_t set = interrupt_set();
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  blocked_ = true;
  {
    std::lock_guard lock(watch().mutex);
    watch().connection = &connection;
    watch().mode = mode;
    watch().asked = false;
  }
  static std::once_flag started;
  try {
    std::call_once(started, [] { std::thread(wait_for_interrupts).detach(); });
  } catch (const std::system_error&) {
    // No watcher: Ctrl+C ends the client as before.
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    blocked_ = false;
  }
}

InterruptCancels::~InterruptCancels() {
  {
    std::lock_guard lock(watch().mutex);
    watch().connection = nullptr;
  }
  if (!blocked_) return;
  const sigset_t set = interrupt_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace orvane::cli
