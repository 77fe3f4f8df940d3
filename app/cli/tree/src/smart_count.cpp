// How many sounds a smart collection's rule matches now.
#include "base/logging.h"
#include "cli_tree/smart_rules.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/pinned_index.h"
#include "domain_search/smart_evaluation.h"
#include "smart_last_search.h"

namespace orvane::cli::tree {

std::optional<std::uint64_t> smart_rules_sound_count(Db& db, search_index::SearchIndexState& index,
                                                     const std::string& query, std::int64_t now_seconds) {
  constexpr std::string_view kLog = "orvane::cli";
  domain::search::LiveIndex live(index);
  auto pinned = domain::search::PinnedIndex::pin(live);
  if (!pinned) {
    logging::record(logging::Level::Warn, kLog, "CLI: スマコレの件数の評価に失敗",
                    {{"error", "rebuild guard poisoned (read): " + pinned.error()}});
    return std::nullopt;
  }
  domain::search::DbCatalogue catalogue(db);
  auto outcome = domain::search::run_smart_query(**pinned, catalogue, query, false, now_ms_of(now_seconds));
  if (auto* run = std::get_if<domain::search::SmartQueryRun>(&outcome)) return run->hits.cardinality();
  if (auto* failed = std::get_if<std::string>(&outcome)) {
    logging::record(logging::Level::Warn, kLog, "CLI: スマコレの件数の評価に失敗", {{"error", *failed}});
    return std::nullopt;
  }
  logging::record(logging::Level::Warn, kLog, "CLI: スマコレの件数を数えられません (条件が壊れているか、行が無い)", {});
  return std::nullopt;
}

Result<queries::SoundKeys, std::string> smart_rule_sound_keys(Db& db, search_index::SearchIndexState& index,
                                                             const std::string& query, std::int64_t now_seconds) {
  domain::search::LiveIndex live(index);
  auto pinned = domain::search::PinnedIndex::pin(live);
  if (!pinned) return unexpected("rebuild guard poisoned (read): " + pinned.error());
  domain::search::DbCatalogue catalogue(db);
  auto outcome = domain::search::run_smart_query(**pinned, catalogue, query, false, now_ms_of(now_seconds));
  if (std::holds_alternative<domain::search::SmartQueryBroken>(outcome))
    return unexpected(std::string("smart query is broken (parse / condition conversion failed)"));
  if (auto* failed = std::get_if<std::string>(&outcome)) return unexpected(*failed);
  const auto& run = std::get<domain::search::SmartQueryRun>(outcome);
  auto lease = (*pinned)->read_lease();
  ORVANE_TRY(lease);
  std::vector<std::uint32_t> rows(run.hits.begin(), run.hits.end());
  auto keys = (*pinned)->keys_for_rows(**lease, rows);
  ORVANE_TRY(keys);
  queries::SoundKeys out;
  for (const auto& k : *keys)
    if (k) out.push_back({static_cast<std::int32_t>(k->library_id), k->file_id});
  return out;
}

void set_smart_files(SortedJson& reply, const std::optional<std::uint64_t>& count) {
  if (count) {
    reply["files"] = *count;
    return;
  }
  reply["files"] = nullptr;
  if (!reply.contains("warnings") || !reply["warnings"].is_array()) reply["warnings"] = SortedJson::array();
  reply["warnings"].push_back("the sounds its rules match could not be counted (the rules may be broken); see the app's log");
}

}  // namespace orvane::cli::tree
