#pragma once
// Calls of the program's command-line launcher from the extension's worker
// threads: one process per call, its reply line picked from its standard
// output (at most 4 MiB kept), killed after 15 s (through its pidfd, so no
// other process). The launcher is run only when it is a regular file owned
// by the user or root that no one else may change, so a path planted through
// the socket or the settings file cannot run someone else's program.
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "main_queue.h"
#include "protocol/protocol.h"

namespace orvane::reaper {

inline constexpr auto kLauncherLimit = std::chrono::seconds(15);
inline constexpr size_t kLauncherOutputCap = 4 * 1024 * 1024;
// The failure of a launcher that ended while the host took its exit code
// (a host that ignores SIGCHLD or reaps every child, before Linux 6.15).
inline constexpr const char* kLauncherCodeTaken =
    "Orvane's answer could not be read: REAPER or another extension took the launcher's exit code "
    "(Linux 6.15 or later keeps it for the extension)";

struct CliRun {
  std::optional<std::string> failure;
  std::optional<int> exit_code;
  std::optional<Json> reply;
};

// Empty when the launcher may be run; else why not.
std::string launcher_refusal(const std::string& launcher);

// A path argument that can never be read as an option.
std::string path_argument(const std::string& path);

CliRun run_orvane_cli(const std::string& launcher, const std::vector<std::string>& args);

// The last line of `output` that parses as a JSON object.
std::optional<Json> pick_reply(const std::string& output);

std::string cli_failure_text(const CliRun& run);

// Shows the text in a message box later, on the main thread.
void post_user_message(std::string text);
// Main thread: logs the text and shows it (only logs without the host's API).
void show_user_message(const std::string& text);
// Prints the text in the host's console later, on the main thread (nothing
// while the host unloads).
void post_console_message(std::string text);

// A worker of one action, never joined; a failure in it is caught and logged.
// Throws when the thread cannot be started.
template <typename Body>
void start_worker(Body body) {
  std::thread([body = std::move(body)]() mutable {
    try {
      body();
    } catch (...) {
      log_line("action: panic を止めた: " + panic_message(std::current_exception()));
    }
  }).detach();
}

}  // namespace orvane::reaper
