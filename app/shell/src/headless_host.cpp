// The host without windows: events go nowhere, window operations answer that
// there is no window, and the loop waits for exit() or SIGINT/SIGTERM/SIGHUP.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>

#include "base/logging.h"
#include "shell/shell.h"
#include "exit_deadline.h"

namespace orvane::shell {
namespace {

constexpr std::string_view kLog = "orvane::shell";

class HeadlessHost final : public WindowHost {
 public:
  bool headless() const override { return true; }
  Result<void, std::string> emit(std::optional<std::string_view> label, std::string_view event,
                                 const json::Json&) override {
    logging::trace(kLog, "event {} to {} dropped (no windows)", event, label ? *label : "all");
    return {};
  }
  bool window_exists(std::string_view) override { return false; }
  std::optional<bool> window_visible(std::string_view) override { return std::nullopt; }
  Result<void, std::string> show(std::string_view) override { return none(); }
  Result<void, std::string> unminimize(std::string_view) override { return none(); }
  Result<void, std::string> focus(std::string_view) override { return none(); }
  Result<void, std::string> close(std::string_view) override { return none(); }
  Result<void, std::string> set_title(std::string_view, std::string_view) override {
    return none();
  }
  Result<std::string, std::string> current_url(std::string_view) override {
    return unexpected(std::string(kNoWindowError));
  }

  void exit(int code, bool run_exit_event) override {
    {
      std::lock_guard lock(mutex_);
      if (exit_code_) return;
      exit_code_ = code;
      run_exit_event_ = run_exit_event;
    }
    if (loop_thread_) pthread_kill(*loop_thread_, SIGUSR1);
  }

  // Waits on the loop thread, whose SIGINT/SIGTERM/SIGHUP/SIGUSR1 are blocked.
  int wait(const sigset_t& signals, bool& run_exit_event) {
    while (true) {
      {
        std::lock_guard lock(mutex_);
        if (exit_code_) {
          run_exit_event = run_exit_event_;
          return *exit_code_;
        }
      }
      int sig = 0;
      if (sigwait(&signals, &sig) != 0) continue;
      // A hang-up (the terminal closed) ends the program like SIGTERM: the
      // exit steps still close the databases.
      if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
        logging::info(kLog, "signal {} received; exiting", sig);
        arm_exit_deadline();
        exit(0, true);
      }
    }
  }

  void set_loop_thread(pthread_t t) {
    std::lock_guard lock(mutex_);
    loop_thread_ = t;
    if (exit_code_) pthread_kill(t, SIGUSR1);
  }

 private:
  static Result<void, std::string> none() { return unexpected(std::string(kNoWindowError)); }

  std::mutex mutex_;
  std::optional<int> exit_code_;
  bool run_exit_event_ = true;
  std::optional<pthread_t> loop_thread_;
};

// The thread that waits for the exit signals (the main thread).
std::atomic<pthread_t> g_loop_thread{};
std::atomic<bool> g_loop_thread_known{false};

// A thread that never blocked SIGINT/SIGTERM (libraries start some while they
// load, before main) may still be picked for a process-wide signal; its
// default action would end the process without the exit steps. This handler
// runs there instead and hands the signal to the loop thread, where it stays
// blocked until sigwait takes it.
void forward_to_loop_thread(int sig) {
  if (g_loop_thread_known.load()) pthread_kill(g_loop_thread.load(), sig);
}

sigset_t exit_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  return signals;
}

int run_headless(const ShellHooks& hooks, std::shared_ptr<StateRegistry> registry) {
  // Blocked (again) before set-up starts any thread, so every thread inherits
  // the mask and the signals wait for the loop below.
  block_exit_signals();
  sigset_t signals = exit_signals();

  auto host = std::make_shared<HeadlessHost>();
  AppHandle app(std::move(registry), host);
  if (hooks.setup) hooks.setup(app);
  host->set_loop_thread(pthread_self());
  bool run_exit_event = true;
  int code = host->wait(signals, run_exit_event);
  if (hooks.on_run_event) {
    hooks.on_run_event(app, RunEvent{RunEventKind::ExitRequested, {}});
    if (run_exit_event) hooks.on_run_event(app, RunEvent{RunEventKind::Exit, {}});
  }
  return code;
}

}  // namespace

void block_exit_signals() {
  sigset_t signals = exit_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  g_loop_thread.store(pthread_self());
  g_loop_thread_known.store(true);
  struct sigaction action {};
  action.sa_handler = &forward_to_loop_thread;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) ::sigaction(sig, &action, nullptr);
}

std::shared_ptr<WindowHost> make_headless_host_for_tests() { return std::make_shared<HeadlessHost>(); }

// Defined in gtk_host.cpp.
int run_gtk(const AppContext& context, const ShellHooks& hooks, const ShellOptions& options,
            std::shared_ptr<StateRegistry> registry, bool& fell_back);

bool headless_requested() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (const char* h = std::getenv("ORVANE_HEADLESS"); h && std::string_view(h) == "1") return true;
  return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

int run_event_loop(const AppContext& context, const ShellHooks& hooks, const ShellOptions& options,
                   std::shared_ptr<StateRegistry> registry) {
  if (!options.headless) {
    bool fell_back = false;
    int code = run_gtk(context, hooks, options, registry, fell_back);
    if (!fell_back) return code;
    logging::warn(kLog, "the display cannot be opened; running without windows");
  }
  return run_headless(hooks, std::move(registry));
}

}  // namespace orvane::shell
