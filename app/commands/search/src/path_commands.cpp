// The path resolution commands: a list from the front-end, or the clipboard's.
#include "path_commands.h"

#include <chrono>
#include <exception>
#include <limits>

#include "base/logging.h"
#include "domain_search/path_resolve.h"

namespace orvane::commands::search {

using namespace domain::search;

namespace {

// The argument is required even when no channel opener is set; the records then go to a sink that
// drops them. An error from the opener comes back as an "invalid args" text for onProgress.
Result<ProgressSink, std::string> progress_arg(const Json& args, std::string_view command,
                                               SearchCommandStates& states) {
  return required_arg(args, command, "onProgress",
                      [&](const Json& channel) -> Result<ProgressSink, std::string> {
                        if (!states.open_progress) return ProgressSink([](const OrderedJson&) {});
                        return states.open_progress(channel);
                      });
}

// Adapts a JSON sink to the resolver's two-number callback: done 3 of 10 becomes
// {"done":3,"total":10}. The sink is moved into the closure, which can then outlive the call.
ResolveProgress to_records(ProgressSink sink) {
  return [sink = std::move(sink)](std::uint32_t done, std::uint32_t total) {
    OrderedJson record = OrderedJson::object();
    record["done"] = done;
    record["total"] = total;
    sink(record);
  };
}

}  // namespace

// Arguments are read in the order paths, maxCandidates, onProgress, and the first bad one decides
// the error. All are checked before any path is resolved.
CommandResult resolve_files_by_paths(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "resolve_files_by_paths";
  if (states.db == nullptr) return unexpected(state_not_managed("db", kName));
  auto paths = required_arg(args, kName, "paths", read_string_list);
  if (!paths) return unexpected(std::move(paths).error());
  auto max = required_arg(args, kName, "maxCandidates", read_u32);
  if (!max) return unexpected(std::move(max).error());
  auto progress = progress_arg(args, kName, states);
  if (!progress) return unexpected(std::move(progress).error());
  try {
    auto resolved = resolve_paths(*states.db, *paths, *max, to_records(std::move(*progress)));
    if (!resolved) return unexpected(std::move(resolved).error());
    OrderedJson out = OrderedJson::object();
    write_resolved_paths(out, *resolved);
    return out;
  } catch (const std::exception& e) {
    return unexpected(std::string("パス解決タスクの実行に失敗: ") + e.what());
  }
}

CommandResult resolve_clipboard_files(const Json& args, SearchCommandStates& states) {
  constexpr std::string_view kName = "resolve_clipboard_files";
  if (states.db == nullptr) return unexpected(state_not_managed("db", kName));
  auto max = required_arg(args, kName, "maxCandidates", read_u32);
  if (!max) return unexpected(std::move(max).error());
  auto progress = progress_arg(args, kName, states);
  if (!progress) return unexpected(std::move(progress).error());
  // Stands in when no reader is managed. It is declared outside the try block because the
  // reference below may bind to it.
  HeadlessClipboardReader headless;
  ClipboardFileReader& clipboard = states.clipboard ? *states.clipboard : headless;
  try {
    auto clip_start = std::chrono::steady_clock::now();
    auto paths = clipboard.read_file_list();
    if (!paths) return unexpected(std::move(paths).error());
    auto clip_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - clip_start)
                       .count();
    OrderedJson out = OrderedJson::object();
    // An empty clipboard is a normal reply with the same keys as a full one. It returns before the
    // remembered copy is taken and without sending progress.
    if (paths->empty()) {
      out["pathCount"] = 0;
      out["fromAppCopy"] = false;
      write_resolved_paths(out, ResolvedPaths{});
      return out;
    }
    // True only when the program has a remembered copy and its list matches the clipboard's; with
    // no such state it stays false.
    bool from_app_copy = false;
    if (states.last_app_copied != nullptr) {
      auto copied = states.last_app_copied->take();
      from_app_copy = copied && is_same_file_list(*paths, *copied);
    }
    auto resolved = resolve_paths(*states.db, *paths, *max, to_records(std::move(*progress)));
    if (!resolved) return unexpected(std::move(resolved).error());
    // Asked first so that the number texts are not built when this log is off. The logged time
    // covers the clipboard read alone, as it was measured before the resolving began.
    if (logging::enabled(logging::Level::Info, "orvane::resolve_perf")) {
      logging::record(logging::Level::Info, "orvane::resolve_perf", "clipboard 読取+解決",
                      {{"n", std::to_string(paths->size())}, {"clip_ms", std::to_string(clip_ms)}});
    }
    // Capped at the largest unsigned 32-bit value; an ordinary count such as 3 passes through
    // unchanged.
    out["pathCount"] = std::min<std::size_t>(paths->size(), std::numeric_limits<std::uint32_t>::max());
    out["fromAppCopy"] = from_app_copy;
    write_resolved_paths(out, *resolved);
    return out;
  } catch (const std::exception& e) {
    return unexpected(std::string("クリップボード解決タスクの実行に失敗: ") + e.what());
  }
}

}  // namespace orvane::commands::search
