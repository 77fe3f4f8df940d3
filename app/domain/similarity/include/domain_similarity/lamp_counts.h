#pragma once
// The held-back counts of a library's analysis lamp: files missing on disk
// ("absent") and parked files that wait for a rescan ("needsRescan"), sent as
// a "similarity-index-progress" counts payload when they changed (or, for a
// full update, whenever there is something to show or to clear).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "base/strict_json.h"
#include "database/db.h"
#include "domain_similarity/absent_check.h"
#include "domain_similarity/progress_event.h"
#include "domain_similarity/progress_ledger.h"
#include "domain_similarity/similarity_state.h"

namespace orvane::domain::similarity {

// The lamp lock and, under it, the counts last reported per library (an
// entry only while one of the two is not 0); and the newest records sent,
// for windows that listen later (its own lock).
class LampBook {
 public:
  std::mutex& lock() { return mutex_; }
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>& last() { return last_; }
  ProgressLedger& ledger() { return ledger_; }
  // A removed library's counts and records go with it.
  void forget(std::uint32_t library_id) {
    {
      std::lock_guard held(mutex_);
      last_.erase(library_id);
    }
    ledger_.forget(library_id);
  }

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> last_;
  ProgressLedger ledger_;
};
// The program's book, empty at each start.
LampBook& process_lamp_book();

using EmitProgress = std::function<Result<void, std::string>(const json::Json&)>;

// What the lamp reports work with.
struct LampContext {
  infra::database::Db& db;
  SimilarityState& state;
  AbsentFileChecker& absent;
  LampBook& book;
  EmitProgress emit;
};

// The counts payload to send, or nothing. The caller holds the book's lock.
std::optional<ProgressPayload> park_unsynced_files(LampContext& ctx, std::uint32_t library_id,
                                                   const std::string& library_uuid,
                                                   bool full_update, std::uint32_t failed,
                                                   std::uint32_t decoder_missing = 0);

// Sends the counts payload when there is one, under the lamp lock.
void report_library_counts(LampContext& ctx, std::uint32_t library_id,
                           const std::string& library_uuid, bool full_update, std::uint32_t failed,
                           std::uint32_t decoder_missing = 0);

// After a scan or a watcher's sync released the library: the pending lamp
// (when files wait) and the counts, recounted from the catalogue. Blocks.
void refresh_pending_counts(LampContext& ctx, std::uint32_t library_id,
                            const std::string& library_uuid, const std::string& library_root);

}  // namespace orvane::domain::similarity
