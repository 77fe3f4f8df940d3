#pragma once
// Turning a Japanese query into English for the text model: the greedy
// decoding rules of the translation model, and the dictionary fallback that
// replaces catalogue names by their English words.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domain_similarity/semantic_dictionary.h"

namespace orvane::domain::similarity {

inline constexpr std::int64_t kDecoderStartToken = 60715;
inline constexpr std::int64_t kEndOfSequenceToken = 0;
inline constexpr std::size_t kMaxDecodedTokens = 64;

// The logits of the next token after `ids` (one row of the vocabulary), or
// the model's error text.
using NextLogits = std::function<Result<std::vector<float>, std::string>(const std::vector<std::int64_t>& ids)>;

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

}  // namespace orvane::domain::similarity
