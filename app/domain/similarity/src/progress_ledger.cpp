/*
 * Keeps the newest progress record per library for each of four parts, and gives them back as one
 * list ordered by seq. The methods here share one mutex, so a reader sees a record applied to all
 * its parts or to none. ledgered_progress_json remembers a record before turning it into JSON.
 */
#include "domain_similarity/progress_ledger.h"

#include <algorithm>

namespace orvane::domain::similarity {
namespace {

void keep_newer(std::optional<ProgressPayload>& part, const ProgressPayload& record) {
  // A late record with a lower seq changes nothing, and on an equal seq the one already held
  // stays.
  if (!part || part->seq < record.seq) part = record;
}

}  // namespace

void ProgressLedger::remember(const ProgressPayload& record) {
  std::lock_guard lock(mutex_);
  Parts& parts = libraries_[record.library_id];
  // The same parts the window's lamp takes from a record.
  if (!record.lamp_only && !record.counts_only) keep_newer(parts.run, record);
  if (!record.counts_only) keep_newer(parts.failures, record);
  if (record.absent || record.needs_rescan) keep_newer(parts.counts, record);
  if (record.tells_unstored()) keep_newer(parts.unstored, record);
}

std::vector<ProgressPayload> ProgressLedger::records() const {
  std::vector<ProgressPayload> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, parts] : libraries_) {
      for (const auto* part : {&parts.run, &parts.failures, &parts.counts, &parts.unstored}) {
        if (!*part) continue;
        // One record can fill several parts: seq 7 held as both run and failures goes out once.
        const bool kept = std::any_of(out.begin(), out.end(),
                                      [&](const ProgressPayload& r) { return r.seq == (*part)->seq; });
        if (!kept) out.push_back(**part);
      }
    }
  }
  std::sort(out.begin(), out.end(),
            [](const ProgressPayload& a, const ProgressPayload& b) { return a.seq < b.seq; });
  return out;
}

std::optional<std::string> ProgressLedger::unstored_error(std::uint32_t library_id) const {
  std::lock_guard lock(mutex_);
  auto found = libraries_.find(library_id);
  // A newest record with a count of 0 means the refusal is over, so it reads like no record.
  if (found == libraries_.end() || !found->second.unstored || found->second.unstored->unstored == 0) return std::nullopt;
  return found->second.unstored->store_error.value_or("");
}

void ProgressLedger::forget(std::uint32_t library_id) {
  std::lock_guard lock(mutex_);
  libraries_.erase(library_id);
}

json::Json ledgered_progress_json(ProgressLedger& ledger, const ProgressPayload& record) {
  ledger.remember(record);
  return progress_json(record);
}

}  // namespace orvane::domain::similarity
