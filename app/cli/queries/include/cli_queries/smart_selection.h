#pragma once
// What a smart collection named on the command line selects, by the search
// domain's one evaluation, and what the command line says of one that selects
// nothing because of its own rule.
#include <optional>
#include <string>
#include <string_view>

#include "cli/cmd_error.h"
#include "cli_queries/result_tokens.h"
#include "domain_search/smart_members.h"
#include "search_index/row_set.h"

namespace orvane::cli::queries {

using SmartKind = domain::search::SmartOutcomeKind;

// What a rule selects, as rows of the index generation `generation`: a read
// that holds that generation takes them as they are. Or, taken `by_keys`, as
// sound keys in the index's order, which any generation maps to its rows.
struct SmartSelection {
  search_index::RowSet rows;
  std::uint64_t generation = 0;
  bool by_keys = false;
  SoundKeys keys;
  domain::search::SmartOutcomeKind kind = domain::search::SmartOutcomeKind::NotFound;
};

// Whether every selection of `members` can be read in the index generation
// `generation`: taken by keys, or as rows of that generation.
template <typename Members>
bool selections_fit(const Members& members, std::uint64_t generation) {
  for (const auto& [uuid, selection] : members)
    if (!selection.by_keys && selection.generation != generation) return false;
  return true;
}

// The texts `get collections` gives beside a smart collection's null count.
inline constexpr const char* kSmartMissingReference = domain::search::kSmartMissingReference;
inline constexpr const char* kSmartUnreadableConditions = domain::search::kSmartUnreadableConditions;

// "collection:<name>: " and the text of its kind, for a rule that cannot be
// read or names something gone; none otherwise.
std::optional<std::string> smart_selection_warning(std::string_view name, domain::search::SmartOutcomeKind kind);

// The refusal of a change whose selection goes through such a smart
// collection, on whatever side: selecting nothing, its opposite would be every
// sound. None for one that selects.
std::optional<CmdError> smart_change_refusal(std::string_view name, domain::search::SmartOutcomeKind kind);

}  // namespace orvane::cli::queries
