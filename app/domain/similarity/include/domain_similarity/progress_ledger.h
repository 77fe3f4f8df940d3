#pragma once
// The newest analysis records of every library (0 is Scratch), kept as they
// are sent: for each part of a lamp (the run, the failures, the held-back
// counts, the results the database would not take) the newest record that
// told it. A window that starts listening
// after them (a restart whose first cycle ran before the page was up, a
// reloaded page) takes them in, since nothing sends them again; the
// catalogue alone cannot tell a file that waits from one that failed.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "domain_similarity/progress_event.h"

namespace orvane::domain::similarity {

class ProgressLedger {
 public:
  void remember(const ProgressPayload& record);
  // Each kept record once, oldest first.
  std::vector<ProgressPayload> records() const;
  // The database's words when the library's newest record of it (0 is
  // Scratch) counts results the database would not take: what its lamp
  // says until a run starts again. None otherwise.
  std::optional<std::string> unstored_error(std::uint32_t library_id) const;
  // A removed library's records go with it: a window that listens later
  // never lights its lamp again.
  void forget(std::uint32_t library_id);

 private:
  struct Parts {
    std::optional<ProgressPayload> run, failures, counts, unstored;
  };
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Parts> libraries_;
};

// The record as it is sent, kept in `ledger` first.
json::Json ledgered_progress_json(ProgressLedger& ledger, const ProgressPayload& record);

}  // namespace orvane::domain::similarity
