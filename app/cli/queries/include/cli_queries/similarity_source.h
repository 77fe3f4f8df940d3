#pragma once
// What --similar-to and --not-similar-to need of the similarity index. The
// program's source wraps the index and its lock; tests hand in a small fake.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/result_tokens.h"

namespace orvane::cli::queries {

// The error texts of a seed the index cannot search from.
inline constexpr std::string_view kSeedMissingText = "SIMILAR_SEED_MISSING";
inline constexpr std::string_view kSeedNotReadyText = "SIMILAR_SEED_NOT_READY";
// A compressed seed that the analysis cannot decode here (no decoder library).
inline constexpr std::string_view kSeedDecoderMissingText = "SIMILAR_SEED_DECODER_MISSING";
// A seed whose file the analysis could not read: it may be damaged.
inline constexpr std::string_view kSeedAnalysisFailedText = "SIMILAR_SEED_ANALYSIS_FAILED";
// A seed not analysed while its library's analysis could not store its
// results (a full disk): this code, ": " and the database's words.
inline constexpr std::string_view kSeedUnstoredText = "SIMILAR_SEED_UNSTORED";

struct SimilarityHit {
  SoundKey key;
  float score = 0;  // higher is closer
};

class SimilaritySource {
 public:
  virtual ~SimilaritySource() = default;
  // Loads the index if it is not loaded yet. Blocks on disk and database.
  virtual Result<void, CmdError> load() = 0;
  // Why no sound can ever be analysed (the audio model is missing or cannot
  // be opened), as the error to answer with; none when the model is usable.
  // Asked only when no seed has been analysed, so waiting is not offered for
  // what would never finish. Blocks: it may open the model.
  virtual std::optional<CmdError> model_problem() { return std::nullopt; }
  // How many of the keys have no embedding in the index.
  virtual std::uint64_t count_not_analyzed(const SoundKeys& keys) = 0;
  // The sounds that the next searches may find (one set for all seeds of a ranking).
  virtual void set_candidates(const SoundKeys& candidates) = 0;
  // At most `depth` library sounds among the candidates, best first, scoring
  // at least the search's threshold; never the seed. Errors: kSeedMissingText,
  // kSeedNotReadyText, kSeedDecoderMissingText, kSeedAnalysisFailedText, a
  // kSeedUnstoredText text, or another text.
  virtual Result<std::vector<SimilarityHit>, std::string> find_similar(const SoundKey& seed, std::size_t depth) = 0;
  // The seed's embedding, or the error's text.
  virtual Result<std::vector<float>, std::string> seed_embedding(const SoundKey& seed) = 0;
  // The library candidates with an embedding whose score against one of the
  // seeds is at least `threshold`.
  virtual std::set<SoundKey> close_to_any(const SoundKeys& candidates, const std::vector<std::vector<float>>& seeds,
                                          float threshold) = 0;
};

// Why a similar search from this one seed cannot run and no wait would help
// (its file could not be read, it cannot be decoded here, its analysis
// results could not be stored, and with
// `ask_model` the audio model is missing); none when it can run or is still
// waiting. Blocks.
std::optional<CmdError> seed_refusal(SimilaritySource& source, const SoundKey& seed, bool ask_model);

}  // namespace orvane::cli::queries
