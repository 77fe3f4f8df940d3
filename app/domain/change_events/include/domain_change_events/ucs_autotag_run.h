#pragma once
// UCS auto-tagging asked from outside the window (the command line's
// `update libraries --autotag-ucs`, the assistant's UCS tool): the one run
// behind both. Each library is claimed from the scan coordinator while it is
// tagged (a busy one is passed over), the tagging is journalled as the caller
// asks, and the index is rebuilt and the windows told afterwards. The window's
// command runs the same tagging unrecorded with its own progress and rebuild.
#include <cstdint>
#include <functional>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/ucs_autotag.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"
#include "shell/app_handle.h"

namespace orvane::domain::change_events {

struct OutsideUcsAutotag {
  domain::mutation::UcsAutotagOutcome outcome;
  bool rebuild_failed = false;  // the tags are applied; the index catches up at the next rebuild
};

// Claims through the program's scan coordinator; without one nothing is
// claimed and no library is busy.
domain::mutation::LibraryClaims scan_claims(const shell::AppHandle& app);

// Without a scan coordinator in the program nothing is claimed.
[[nodiscard]] Result<OutsideUcsAutotag, domain::mutation::MutError> run_outside_ucs_autotag(
    const shell::AppHandle& app, infra::database::Db& db, search_index::SearchIndexState& index,
    domain::mutation::UndoHistory& history, const std::vector<std::uint32_t>& library_ids,
    domain::mutation::UcsJournalMode mode, std::function<bool()> cancelled);

}  // namespace orvane::domain::change_events
