#pragma once
// Dropping from a row set every sound that sounds like one of a group of
// reference sounds: at most 100 references, at most 50000 candidates, a
// candidate is similar at its first reference scoring at least the threshold.
// Candidates without an embedding stay. Runs inside an evaluation, under the
// index's rebuild guard; scoring fans out to the data-parallel pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/db.h"
#include "domain_similarity/seed_search.h"
#include "domain_similarity/similarity_state.h"
#include "mcp/tool_frame.h"
#include "mcp_support/search_query.h"
#include "search_index/row_set.h"
#include "search_index/state.h"

namespace orvane::mcp_support {

inline constexpr std::size_t kMaxExclusionSeeds = 100;
inline constexpr std::size_t kMaxExclusionCandidates = 50000;

// The evaluation's error texts for the three exclusion failures.
inline constexpr std::string_view kTooManySeeds = "exclusion-too-many-seeds";
inline constexpr std::string_view kTooManyCandidates = "exclusion-too-many-candidates";
inline constexpr std::string_view kSeedsUnavailable = "exclusion-seeds-unavailable";

// Where embeddings come from; an evaluation of a query with an exclusion
// and no similarity state fails as an internal error.
struct ExclusionSources {
  domain::similarity::SimilarityState* similarity = nullptr;
  domain::similarity::ScratchSeeds* scratch = nullptr;
};

// "high" (absent or blank too) 0.4, "medium" 0.5, "low" 0.6; trimmed, ASCII
// case ignored; anything else none.
std::optional<float> exclusion_threshold(const std::optional<std::string>& strength);

// The number of rows removed (stops at 4294967295), or an error text: one of
// the three above, or an internal failure's. A failure removes nothing.
Result<std::uint32_t, std::string> apply_acoustic_exclusion(infra::database::Db& db,
                                                            search_index::IndexAccess& index,
                                                            search_index::RowSet& rows, const ExclusionRefs& refs,
                                                            const ExclusionSources& sources);

// The error a caller answers with: the exclusion failures are the caller's
// to correct (-32602, their own texts); anything else is an internal error
// under the caller's context text.
mcp::McpError check_exclusion_limits(std::string_view context, std::string_view error);

extern const std::string_view kTooManySeedsMessage;
extern const std::string_view kSeedsUnavailableMessage;

}  // namespace orvane::mcp_support
