#pragma once
// One watch batch: brings one library's catalogue and search index up to date
// after the watcher saw changes under its root. Watcher thread only.
#include <optional>
#include <set>
#include <string>

#include "watch/watch_host.h"
#include "watch/watch_targets.h"

namespace orvane::infra::watch {

enum class BatchOutcome {
  Done = 0, Busy = 1, Gone = 2, Escalate = 3, IndexFailed = 4, Failed = 5,
  Held = 6,  // waiting for the root or a confirmation; nothing written
};
std::string_view batch_outcome_name(BatchOutcome outcome);

struct BatchInput {
  std::uint32_t library_id = 0;
  std::optional<std::set<std::string>> dirty_dirs;
  std::optional<WatchEngineKind> engine;
  std::string uuid;  // recorded when watching began
  bool index_retry = false;
  // Anything but Guarded: a full comparison that may remove most of the library
  // (Counted: only counts what it would remove).
  RemovalMode removals = RemovalMode::Guarded;
  bool repeat = false;  // a retry after files failed to parse: their refusals were logged
};

struct BatchResult {
  BatchOutcome outcome = BatchOutcome::Done;
  std::string reason;  // Failed, IndexFailed, Held
  std::optional<RemovalShare> removal;  // Held by a mass removal
  bool foreign_root = false;            // Held: the root is not the library's own folder
  bool dirs_mode = false;
  std::size_t dirty_count = 0;
  std::uint64_t scan_ms = 0, index_ms = 0, total_ms = 0;
  bool notified = false;
  bool parse_failures = false;
  std::optional<std::uint64_t> mark;  // the engine's batch mark, for acknowledge
  WatchSyncCounts counts;
};

BatchResult run_watch_batch(const WatchContext& ctx, EngineRegistry& engines,
                            const BatchInput& input);

}  // namespace orvane::infra::watch
