// UCS auto-tagging from the command line and the assistant.
#include "domain_change_events/ucs_autotag_run.h"

#include <utility>

#include "domain_change_events/autotag_rebuild.h"
#include "scan/scan_coordinator.h"

namespace orvane::domain::change_events {

// Runs UCS auto-tagging over the given libraries, then has the index rebuilt from the tags and
// attachments that the run created. The run gets its claim and release callbacks from scan_claims,
// which ties them to the scan coordinator. An error from the run returns before the rebuild, while
// a failed rebuild still returns the outcome with a flag set.
domain::mutation::LibraryClaims scan_claims(const shell::AppHandle& app) {
  domain::mutation::LibraryClaims claims;
  if (auto coordinator = app.state().try_get<infra::scan::ScanCoordinator>()) {
    // Captured by value, so the callback does not refer to a local of this function after it
    // returns.
    claims.claim = [coordinator](std::uint32_t id) {
      return coordinator->claim_library_scan(id).has_value();
    };
    claims.release = [coordinator](std::uint32_t id) { coordinator->release_library_scan(id); };
  } else {
    // Without a coordinator each claim is granted and release has nothing to undo.
    claims.claim = [](std::uint32_t) { return true; };
    claims.release = [](std::uint32_t) {};
  }
  return claims;
}

Result<OutsideUcsAutotag, domain::mutation::MutError> run_outside_ucs_autotag(
    const shell::AppHandle& app, infra::database::Db& db, search_index::SearchIndexState& index,
    domain::mutation::UndoHistory& history, const std::vector<std::uint32_t>& library_ids,
    domain::mutation::UcsJournalMode mode, std::function<bool()> cancelled) {
  auto claims = scan_claims(app);
  domain::mutation::UcsAutotagContext context{db, index, history, std::move(claims),
                                              std::move(cancelled)};
  auto run = domain::mutation::run_ucs_autotag(context, library_ids, mode);
  ORVANE_TRY(run);
  OutsideUcsAutotag out{std::move(*run), false};
  out.rebuild_failed =
      rebuild_index_after_autotag(app, out.outcome.created_tags, out.outcome.new_attachments);
  return out;
}

}  // namespace orvane::domain::change_events
