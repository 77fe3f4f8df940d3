#pragma once
// What the similarity tools share: the population a library scope allows,
// the errors of a failed seed search, the ranking of several seeds' hits and
// the result handle built from a list of hits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_search/search_settings.h"
#include "domain_similarity/similarity_search.h"
#include "mcp/tool_frame.h"
#include "mcp_support/arg_values.h"
#include "mcp_support/result_handles.h"
#include "mcp_support/result_summary.h"
#include "search_index/state.h"

namespace orvane::mcp_support {

// Which sounds a similarity search may return.
struct Population {
  enum class Kind { Unrestricted, Empty, Keys } kind = Kind::Unrestricted;
  domain::similarity::KeySet keys;  // Keys: only these (an empty set admits nothing)
};

// The scope's libraries within the active set, as the indexed files of those
// libraries. Internal failures are -32603 "similar scope resolution failed".
Result<Population, mcp::McpError> resolve_similar_scope(infra::database::Db& db, search_index::IndexAccess& index,
                                                        const domain::search::HomeScope& home, LibraryScope scope);

// The error the client sees for a failed seed search: a seed that is gone,
// not analysed yet, not decodable here, whose file the analysis could not
// read or whose results the database would not take is the client's to
// correct; anything else is internal. A seed not analysed while the audio
// model is missing never will be: that is said instead.
mcp::McpError check_seed_embedding(std::string_view failure, bool audio_model_present);
// Whether the failure is a seed's own (the seed is skipped among several).
bool is_seed_failure(std::string_view failure);
extern const std::string_view kSeedMissingMessage;
extern const std::string_view kSeedNotReadyMessage;
extern const std::string_view kSeedDecoderMissingMessage;
extern const std::string_view kSeedAnalysisFailedMessage;
// With the database's words in place of the braces.
extern const std::string_view kSeedUnstoredMessage;
extern const std::string_view kAudioModelMissingMessage;

// "-" absent, "scratch", "check" or "history" (trimmed, ASCII case ignored),
// "invalid" for anything else. For activity details.
std::string parse_system_collection(const std::optional<std::string>& text);

struct KeyPairHash {
  std::size_t operator()(const std::pair<std::uint32_t, std::int64_t>& k) const noexcept {
    return std::hash<std::int64_t>()(k.second) * 1000003u ^ k.first;
  }
};
using MemberSet = std::unordered_set<std::pair<std::uint32_t, std::int64_t>, KeyPairHash>;

struct RankedHits {
  std::vector<domain::similarity::SimilarHit> hits;            // score = the average over the seeds that found it
  std::vector<std::pair<std::uint32_t, std::uint32_t>> histogram;  // (seed hits, candidates), most hits first
};

// Several seeds' hit lists as one ranking: members of the source never come
// back; candidates found by more seeds first, then by average score, then by
// library id and file id; at least `min_seed_hits`, at most `limit`. The
// histogram counts every candidate before the filter and the cut.
RankedHits rank_seed_hits(const std::vector<std::vector<domain::similarity::SimilarHit>>& lists,
                          const MemberSet& members, std::uint32_t min_seed_hits, std::size_t limit);

// The hits (in their order, files the index no longer holds dropped) stored
// as a snapshot handle, with the summary. The caller holds the rebuild guard.
Result<SearchReply, mcp::McpError> aggregate_similar_results(infra::database::Db& db, search_index::IndexAccess& index,
                                                             ResultHandleStore& store,
                                                             const std::vector<domain::similarity::SimilarHit>& hits);

}  // namespace orvane::mcp_support
