#pragma once
// Searching from a seed sound: its embedding (from the index, else the stored
// one), and the one-call search that the similarity command, the MCP tools and
// the command line share.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_similarity/similarity_search.h"
#include "domain_similarity/similarity_state.h"

namespace orvane::domain::similarity {

inline constexpr std::string_view kSeedMissing = "SIMILAR_SEED_MISSING";
inline constexpr std::string_view kSeedNotReady = "SIMILAR_SEED_NOT_READY";
// A compressed seed that cannot be analysed here: the decoder library is
// missing. No wait makes it ready; installing the library does.
inline constexpr std::string_view kSeedDecoderMissing = "SIMILAR_SEED_DECODER_MISSING";
// A seed whose analysis could not read its file (damaged, cut off, not audio):
// no wait makes it ready; a file that reads does.
inline constexpr std::string_view kSeedAnalysisFailed = "SIMILAR_SEED_ANALYSIS_FAILED";
// A seed not analysed yet while the analysis of its library (or Scratch)
// could not store its results (a full disk): the text is this code, ": " and
// the database's words. No wait makes it ready while the disk stays full;
// the analysis tries again by itself once there is space.
inline constexpr std::string_view kSeedUnstored = "SIMILAR_SEED_UNSTORED";
inline constexpr std::size_t kDefaultSimilarLimit = 200;
inline constexpr std::size_t kMaxSimilarLimit = 5000;
inline constexpr float kSimilarThreshold = 0.4f;

// The scratch area as a seed source; absent when the scratch store is not open.
class ScratchSeeds {
 public:
  virtual ~ScratchSeeds() = default;
  // The item's stored embedding BLOB, none when it has none. Errors as text.
  virtual Result<std::optional<std::vector<std::byte>>, std::string> stored_embedding(std::uint32_t item_id) = 0;
  virtual Result<bool, std::string> item_exists(std::uint32_t item_id) = 0;
  // Why the item's analysis failed, as kSeedAnalysisFailed or
  // kSeedDecoderMissing; none while it has not failed.
  virtual Result<std::optional<std::string_view>, std::string> analysis_failure(std::uint32_t) {
    return std::optional<std::string_view>();
  }
};

using Embedding = std::array<float, kEmbeddingDim>;

// The failure text of a seed whose analysis results could not be stored.
std::string seed_unstored_failure(std::string_view store_error);
// The database's words of such a failure text; none for any other text.
std::optional<std::string> seed_unstored_words(std::string_view failure);

// The seed's 512 values, or kSeedMissing / kSeedNotReady / kSeedDecoderMissing /
// kSeedAnalysisFailed / a seed_unstored_failure text (a seed that would wait,
// while its library's lamp says the results were not stored) / a database error's text. Library id 0 is a scratch item. Takes the index's read lock only for
// the look-up, never around database work. A seed not analyzed yet wakes the
// analysis that makes its embedding (the libraries' worker, or the scratch
// area's for a scratch item) when it waits for the audio model (it may have come).
Result<Embedding, std::string> seed_embedding(infra::database::Db& db, SimilarityState& state,
                                              ScratchSeeds* scratch, std::uint32_t library_id,
                                              std::int64_t file_id);

// Loads the index if needed, finds the seed and searches: limit capped at
// 5000 (200 when none), threshold 0.4, the seed itself excluded.
Result<std::vector<SimilarHit>, std::string> find_similar_by_seed(
    infra::database::Db& db, SimilarityState& state, ScratchSeeds* scratch, std::uint32_t library_id,
    std::int64_t file_id, std::optional<std::uint32_t> limit, const KeySet* scope);

}  // namespace orvane::domain::similarity
