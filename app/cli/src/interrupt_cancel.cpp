// SIGINT taken by a thread of its own (sigwait), so the cancel line is
// written outside a signal handler.
#include "interrupt_cancel.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "cli/clip_options.h"

namespace orvane::cli {
namespace {

struct Watch {
  std::mutex mutex;
  platform::SocketConnection* connection = nullptr;
  InterruptMode mode = InterruptMode::Cancel;
  std::string_view notice;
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
    std::fprintf(stderr, "%.*s\n", static_cast<int>(w.notice.size()), w.notice.data());
  }
}

std::string_view first_value(const FlagMap& flags, const char* name) {
  auto it = flags.find(name);
  return it == flags.end() || it->second.empty() ? std::string_view()
                                                 : std::string_view(it->second.front());
}

// Read as the program reads the options: a --range, or a --speed that is not
// 1.0, writes clips. A speed it refuses counts as clips too: the run ends
// before anything is written.
bool writes_clips(const FlagMap& flags) {
  if (!first_value(flags, "range").empty()) return true;
  const std::string_view speed = first_value(flags, "speed");
  if (speed.empty()) return false;
  const auto parsed = parse_speed_option(speed);
  return !parsed || !RangeSpec{0, std::nullopt, *parsed}.copy();
}

}  // namespace

std::optional<std::string_view> stop_notice(const ParsedCommand& command) {
  const auto words = command.spec->words();
  const bool clips = words == "export files" && writes_clips(command.flags);
  if (!clips && words != "export library") return std::nullopt;
  if (auto dry = command.flags.find("dry-run");
      dry != command.flags.end() && (dry->second.empty() || dry->second.front() == "true"))
    return "orvane: stopping (--dry-run: nothing was written; press Ctrl+C again to quit at once)";
  if (clips)
    return "orvane: stopping the clip being written (no partial file is left); the clips already "
           "written stay (press Ctrl+C again to quit at once)";
  return "orvane: stopping the library being written (no partial file is left); the .ovlib files "
         "already written stay (press Ctrl+C again to quit at once)";
}

InterruptCancels::InterruptCancels(platform::SocketConnection& connection, InterruptMode mode,
                                   std::string_view notice) {
  const sigset_t set = interrupt_set();
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  blocked_ = true;
  {
    std::lock_guard lock(watch().mutex);
    watch().connection = &connection;
    watch().mode = mode;
    watch().notice = notice;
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
