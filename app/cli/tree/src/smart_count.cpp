// How many sounds a smart collection's rule matches now.
#include "base/logging.h"
#include "cli_tree/smart_rules.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/pinned_index.h"
#include "domain_search/smart_members.h"
#include "smart_last_search.h"

namespace orvane::cli::tree {

namespace {

// Evaluates a stored rule against the search index and reports either how many sounds it matches
// or which ones. with_evaluation does the shared work: it pins the index, evaluates the rule at
// the given time and passes the pinned index and the outcome to a callback. The count turns
// failures into a log entry and nullopt, while the key list returns them to its caller.
// set_smart_files then writes a count, or its absence, into a reply.
constexpr std::string_view kLog = "orvane::cli";

// The rule by the one evaluation of every face, on a pinned lease.
template <typename Use>
auto with_evaluation(Db& db, search_index::SearchIndexState& index, const std::string& query, std::int64_t now_seconds,
                     Use&& use) -> decltype(use(std::declval<domain::search::SearchIndexPort&>(),
                                                std::declval<domain::search::SmartOutcome&>())) {
  domain::search::LiveIndex live(index);
  auto pinned = domain::search::PinnedIndex::pin(live);
  if (!pinned) return unexpected("rebuild guard poisoned (read): " + pinned.error());
  domain::search::DbCatalogue catalogue(db);
  const std::int64_t now_ms = now_ms_of(now_seconds);
  // The clock returns the caller's now_seconds in milliseconds, so relative dates are measured
  // from that moment however long the evaluation takes.
  domain::search::SmartDeps deps{db, **pinned, catalogue, [now_ms] { return now_ms; }};
  auto outcome = domain::search::evaluate_smart_rule(deps, query);
  if (!outcome) return unexpected(std::move(outcome).error());
  // The callback has to finish its work here: the pinned index and the outcome are locals of this
  // function, so a reference to either must not leave through the result.
  return use(**pinned, *outcome);
}

}  // namespace

std::optional<std::uint64_t> smart_rules_sound_count(Db& db, search_index::SearchIndexState& index,
                                                     const std::string& query, std::int64_t now_seconds) {
  auto count = with_evaluation(db, index, query, now_seconds,
                               [](domain::search::SearchIndexPort&, domain::search::SmartOutcome& outcome)
                                   -> Result<std::optional<std::uint64_t>, std::string> {
                                 // An empty optional means the rule selects nothing countable,
                                 // which differs from a count of 0 for a rule that works and
                                 // matches no sound.
                                 if (!outcome.selects()) return std::optional<std::uint64_t>{};
                                 return std::optional<std::uint64_t>(outcome.rows.cardinality());
                               });
  // Both cases below end as nullopt for the caller; only the log tells a failed evaluation from a
  // rule that does not select.
  if (!count) {
    logging::record(logging::Level::Warn, kLog, "CLI: スマコレの件数の評価に失敗", {{"error", count.error()}});
    return std::nullopt;
  }
  if (!*count)
    logging::record(logging::Level::Warn, kLog,
                    "CLI: スマコレの件数を数えられません (条件が壊れているか、参照先が無いか、行が無い)", {});
  return *count;
}

Result<queries::SmartSelection, std::string> smart_rule_sound_keys(Db& db, search_index::SearchIndexState& index,
                                                                  const std::string& query, std::int64_t now_seconds) {
  return with_evaluation(db, index, query, now_seconds,
                         [](domain::search::SearchIndexPort& pinned, domain::search::SmartOutcome& outcome)
                             -> Result<queries::SmartSelection, std::string> {
                           queries::SmartSelection out;
                           // Set before the early return, so a caller can tell why the key list is
                           // empty.
                           out.kind = outcome.kind;
                           if (!outcome.selects()) return out;
                           auto lease = pinned.read_lease();
                           ORVANE_TRY(lease);
                           std::vector<std::uint32_t> rows(outcome.rows.begin(), outcome.rows.end());
                           auto keys = pinned.keys_for_rows(**lease, rows);
                           ORVANE_TRY(keys);
                           // A row without a key is skipped, so there can be fewer keys than
                           // matched rows.
                           for (const auto& k : *keys)
                             if (k) out.keys.push_back({static_cast<std::int32_t>(k->library_id), k->file_id});
                           return out;
                         });
}

void set_smart_files(SortedJson& reply, const std::optional<std::uint64_t>& count) {
  if (count) {
    reply["files"] = *count;
    return;
  }
  reply["files"] = nullptr;
  // Creates the array when it is absent or has another type, so push_back works; existing warnings
  // are kept.
  if (!reply.contains("warnings") || !reply["warnings"].is_array()) reply["warnings"] = SortedJson::array();
  reply["warnings"].push_back("the sounds its rules match could not be counted (the rules may be broken); see the app's log");
}

}  // namespace orvane::cli::tree
