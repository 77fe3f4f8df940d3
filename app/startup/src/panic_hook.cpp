// Crash recording: terminate handler and fatal-signal handlers, each chained to
// what was installed before.
#include "startup/panic_hook.h"

#include <signal.h>
#include <string.h>

#include <atomic>
#include <exception>
#include <stdexcept>

#include "base/logging.h"

namespace orvane::startup {
namespace {

constexpr std::string_view kTarget = "orvane::logging";
constexpr std::string_view kUnknown = "不明";
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous[NSIG];
// One record per crash: terminate's abort would otherwise be logged again.
std::atomic<bool> g_recorded{false};

void record_panic(const std::string& text) {
  if (g_recorded.exchange(true)) return;
  logging::record(logging::Level::Error, kTarget, "PANIC: " + text,
                  {{"location", std::string(kUnknown)}});
}

void on_terminate() {
  record_panic(current_panic_text());
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void on_signal(int sig, siginfo_t* info, void* context) {
  // Best effort: the process is going down, and a log line is worth the risk.
  const char* name = ::strsignal(sig);
  record_panic(std::string("fatal signal ") + (name ? name : std::to_string(sig)));
  const struct sigaction& prev = g_previous[sig];
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) {
      prev.sa_sigaction(sig, info, context);
      return;
    }
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
    prev.sa_handler(sig);
    return;
  }
  // The default action: put it back and let the signal run its course.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

std::string current_panic_text() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "不明な panic";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : "不明な panic";
  } catch (...) {
    return "不明な panic";
  }
}

void install_panic_hook() {
  g_previous_terminate = std::set_terminate(&on_terminate);
  for (int sig : kSignals) {
    struct sigaction action {};
    action.sa_sigaction = &on_signal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, &g_previous[sig]);
  }
}

}  // namespace orvane::startup
