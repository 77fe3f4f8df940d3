#pragma once
// Structured logging: events with a level, a target named after the module path
// ("orvane::infra::database"), a message and named fields. Whether an event can
// pass any output's filter is decided before its message is formatted.
//
//   inline constexpr std::string_view kLog = "orvane::infra::database";
//   logging::info(kLog, "opened {} in {} ms", path, ms);
//   logging::record(Level::Warn, kLog, "slow query", {{"sql", sql}});
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log_filter.h"

namespace orvane::logging {

struct Field {
  std::string name;
  std::string value;
};
using Fields = std::vector<Field>;

// True when some installed output would write an event of this level and target.
bool enabled(Level level, std::string_view target);

// Records one event; a no-op when no output wants it. Any thread.
void record(Level level, std::string_view target, std::string_view message,
            const Fields& fields = {});

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format,
         Args&&... args) {
  if (!enabled(level, target)) return;
  record(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Error, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
  log(Level::Trace, target, f, std::forward<Args>(a)...);
}

// While a Span lives, events recorded on its thread are prefixed with
// "name{field=value ...}:". Spans nest.
class Span {
 public:
  explicit Span(std::string name, Fields fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
};

// The file filter: fixed, no setting or variable changes it.
inline constexpr std::string_view kFileFilter =
    "warn,orvane::logging=info,orvane::locate=info,orvane::mcp::transport=info,"
    "orvane::mcp::control=info,orvane::scratch_cli=info,orvane::scratch=info,"
    "orvane::mac_fd_limit=info,orvane::commands::clip_drag=info,"
    "orvane::commands::mac_drag_release=info,orvane::commands::ai_setup=info";
inline constexpr std::string_view kPerfFilter =
    "info,orvane::commands::search=debug,orvane::domain::search=debug,"
    "orvane::infra::database=debug,orvane::collection_union=debug";
// The variable whose value replaces the console filter.
inline constexpr const char* kFilterVariable = "ORVANE_LOG";

// What the log set-up reads from the environment; tests pass their own.
struct LogEnvironment {
  std::string filter;    // value of ORVANE_LOG, "" when unset
  std::string perf;      // value of ORVANE_PERF
  std::string no_color;  // value of NO_COLOR
  static LogEnvironment from_process();
};

// Rotates the previous runs' logs in `logs_dir`, trims old logs to the ten
// newest and opens the log file (current.log, else current_2..5.log). Problems
// go to `diag` as "[logging] ..." lines. Returns the opened file's path, or an
// empty path when none could be opened.
std::filesystem::path prepare_log_folder(const std::filesystem::path& logs_dir,
                                         std::string& diag);

// The console filter for this environment; reports a bad ORVANE_LOG in `diag`.
LogFilter console_filter(const LogEnvironment& env, std::string& diag);

// Runs the whole log set-up for `data_root` (its `logs` folder) and installs the
// process-wide sink. Never fails: problems are printed to standard error.
// True when the sink was installed with a log file among its outputs.
bool setup_logging(const std::filesystem::path& data_root,
                   const LogEnvironment& env = LogEnvironment::from_process());

// Formats one line as both outputs write it (without colour codes).
std::string format_line(Level level, std::string_view target, std::string_view message,
                        const Fields& fields, std::string_view span_prefix,
                        std::int64_t unix_micros);

// Drops the installed sink so a test can install another. Tests only.
void reset_for_tests();

// Installs a sink whose console output goes to `console` (an in-memory buffer in
// tests) and whose file output is `log_file` (may be empty). Tests only.
void install_for_tests(const LogFilter& console, std::shared_ptr<std::string> console_buffer,
                       const std::filesystem::path& log_file);

}  // namespace orvane::logging
