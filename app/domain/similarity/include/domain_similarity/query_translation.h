#pragma once
// Turning a Japanese query into English for the text model: the greedy
// decoding rules of the translation model, and the dictionary fallback that
// replaces catalogue names by their English words.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domain_similarity/semantic_dictionary.h"
#include "domain_similarity/semantic_state.h"
#include "infra_models/model_files.h"

namespace orvane::domain::similarity {

inline constexpr std::int64_t kDecoderStartToken = 60715;
inline constexpr std::int64_t kEndOfSequenceToken = 0;
inline constexpr std::size_t kMaxDecodedTokens = 64;

// The logits of the next token after `ids` (one row of the vocabulary), or
// the model's error text.
using NextLogits =
    std::function<Result<std::vector<float>, std::string>(const std::vector<std::int64_t>& ids)>;

// Greedy decoding from the start token: at most 64 steps; the largest logit
// wins (the lowest id on a tie); a token that would repeat a trigram is
// banned; the end-of-sequence token stops without being kept. The ids after
// the start token.
Result<std::vector<std::int64_t>, std::string> greedy_decode(const NextLogits& next_logits);

// The dictionary fallback: a plain-ASCII query (or an empty dictionary) comes
// back unchanged; otherwise, from each position, the longest catalogue name
// found is replaced by its English words and other characters stay as they
// are, with white space made single.
std::string dictionary_translate(std::string_view query, const SemanticDictionary& dict);

// Intra-op threads of the translation sessions: the logical processors, at
// most 4, so one translation never takes every processor from the program.
int translation_threads();

// The English text to embed for `query`: a plain-ASCII query unchanged (no
// lock taken); otherwise the translation model's greedy translation when its
// files are given and it loads and runs (loaded on first use, with
// `threads` intra-op threads), else the dictionary's. Load and run failures
// are logged and fall back; the only error is a poisoned lock ("semantic
// marian mutex poisoned", "marian sessions mutex poisoned"). Blocks; run it
// on a blocking thread.
Result<std::string, std::string> translate_query(
    SemanticState& state, std::string_view query,
    const std::optional<infra::models::TranslationModelPaths>& paths,
    int threads = translation_threads());

}  // namespace orvane::domain::similarity
