// Condition groups of the search query record.
#include "mcp_support/search_query.h"

#include <cmath>

#include "audio_core/sound_length.h"
#include "domain_search/index_query.h"

namespace orvane::mcp_support {

// Sorts a query's conditions into those the index query can select by and those that only narrow
// rows already found. `evaluate_search_query` uses the two answers to choose its starting rows.
bool has_text_term(const McpSearchQuery& q) {
  for (const auto& t : q.queries) {
    if (!domain::search::is_blank_text(t)) return true;
  }
  return false;
}

bool has_selecting_condition(const McpSearchQuery& q) {
  return has_text_term(q) || !q.formats.empty() || !q.channels.empty() || !q.bit_depths.empty() ||
         !q.sample_rates.empty() || q.has_loop.has_value() || q.library_scope != LibraryScope::All ||
         !q.tag_ids.empty();
}

bool has_narrowing_condition(const McpSearchQuery& q) {
  // A minimum rating of 0 lets every sound through, so it is no condition.
  return (q.min_rating && *q.min_rating > 0) || !q.ratings.empty() || q.min_length_ms.has_value() ||
         q.max_length_ms.has_value() || !q.ucs_values.empty();
}

std::uint32_t seconds_to_ms(double seconds) {
  const std::int64_t ms = audio_core::whole_ms_of_seconds(seconds);  // as the lengths are held
  // Too large values stop at the 32-bit maximum instead of wrapping: 5,000,000 seconds become
  // 4294967295 ms.
  return ms >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

}  // namespace orvane::mcp_support
