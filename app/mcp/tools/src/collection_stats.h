#pragma once
// Distributions of what collections hold, counted on the live index's row
// sets (format axes, length bands, ratings, official UCS tags), or for the
// Scratch tab on its items' own metadata.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "domain_scratch/scratch_store.h"
#include "mcp/tool_frame.h"
#include "search_index/row_set.h"
#include "search_index/state.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct ValueCount {
  std::string value;
  std::uint32_t count = 0;
};
struct UcsTagCount {
  std::string category;
  std::optional<std::string> sub_category;
  std::uint32_t count = 0;
};
struct PopulationStats {
  std::vector<ValueCount> format, channels, bit_depths, sample_rates, has_loop, length, rating;
  std::vector<UcsTagCount> ucs_tags;
};

// Count descending, then value by bytes (a prefix first); stable.
void sort_value_counts(std::vector<ValueCount>& counts);
// Each distinct text counted, ordered, then cleaned for display.
std::vector<ValueCount> tally_values(const std::vector<std::string>& texts);

// The caller holds the index's rebuild guard (`access`); the format index,
// the column store and the tag index are locked here, in that order.
// Errors: a poisoned lock, or ratings that have fallen out of step with the rows.
Result<PopulationStats, std::string> aggregate_population_stats(search_index::IndexAccess& access,
                                                                const search_index::RowSet& population);
// The axes of the Scratch tab's items; no loop flags, ratings or UCS tags.
PopulationStats scratch_stats(const std::vector<domain::scratch::ScratchItem>& items);

struct StatsEntry {
  std::optional<std::string> index;
  std::optional<std::string> system_collection;
  std::optional<std::string> kind;
  std::uint32_t total_files = 0;
  std::uint32_t unresolved = 0;
  PopulationStats stats;
  bool with_ratings = true;  // the Scratch tab has no ratings or UCS tags
  bool available = false;
  bool references_missing = false;  // a smart collection's rule names something gone
  // Libraries holding members whose catalogue cannot be read: their members
  // are not counted, and the entry says so.
  std::vector<std::string> unread_warnings;
};
json::Json stats_entry_json(const StatsEntry& entry);

struct CollectionStatsArgs {
  std::optional<std::vector<std::string>> indexes;
  std::optional<std::string> system_collection;
};
mcp::BodyOutcome collection_stats_body(const shell::AppHandle& app, const CollectionStatsArgs& args);

}  // namespace orvane::mcp_tools
