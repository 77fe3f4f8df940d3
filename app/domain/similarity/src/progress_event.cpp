/*
 * Builds progress payloads and turns them into JSON. The factory functions start from a default
 * payload and set just the fields their kind of event needs; progress_json then writes the basic
 * keys every time and the rest only when they carry something. It writes seq as it finds it, so
 * the number must be put in beforehand.
 */
#include "domain_similarity/progress_event.h"

#include <atomic>

namespace orvane::domain::similarity {

// Starts at 1 and gives each call in the process its own number; relaxed order is enough, as no
// other data is published through it.
std::uint64_t next_progress_seq() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

ProgressPayload ProgressPayload::pending_lamp(std::uint32_t library_id, std::uint32_t pending) {
  ProgressPayload p;
  p.library_id = library_id;
  p.total = pending;
  p.active = true;
  p.pending = true;
  return p;
}

ProgressPayload ProgressPayload::run(std::uint32_t library_id, std::uint32_t done,
                                     std::uint32_t total, bool active,
                                     std::optional<std::uint64_t> eta_secs, std::uint32_t failed,
                                     std::uint32_t decoder_missing, std::uint32_t unstored,
                                     std::optional<std::string> store_error) {
  ProgressPayload p;
  p.unstored = unstored;
  // The error text is dropped when nothing is unstored, so it does not appear without a count.
  if (unstored != 0) p.store_error = std::move(store_error);
  p.library_id = library_id;
  p.done = done;
  p.total = total;
  p.active = active;
  p.eta_secs = eta_secs;
  p.failed = failed;
  p.decoder_missing = decoder_missing;
  return p;
}

bool ProgressPayload::tells_unstored() const {
  // An active run event tells the number even at 0; a pending, lamp-only or counts-only event does
  // so only when it is nonzero.
  return unstored != 0 || (active && !pending && !lamp_only && !counts_only);
}

ProgressPayload ProgressPayload::cleared(std::uint32_t library_id) {
  ProgressPayload p;
  p.library_id = library_id;
  return p;
}

json::Json progress_json(const ProgressPayload& p) {
  json::Json out = json::Json::object();
  out["libraryId"] = p.library_id;
  out["done"] = p.done;
  out["total"] = p.total;
  out["active"] = p.active;
  out["pending"] = p.pending;
  out["etaSecs"] = p.eta_secs ? json::Json(*p.eta_secs) : json::Json(nullptr);
  out["failed"] = p.failed;
  if (p.decoder_missing != 0) out["decoderMissing"] = p.decoder_missing;
  if (p.unstored != 0) {
    out["unstored"] = p.unstored;
    out["storeError"] = p.store_error.value_or("");
  }
  out["lampOnly"] = p.lamp_only;
  // A count that is set to 0 is still written, unlike one that is not set, so an earlier number
  // can be cleared.
  if (p.absent) out["absent"] = *p.absent;
  if (p.needs_rescan) out["needsRescan"] = *p.needs_rescan;
  if (p.counts_only) out["countsOnly"] = true;
  out["seq"] = p.seq;
  return out;
}

}  // namespace orvane::domain::similarity
