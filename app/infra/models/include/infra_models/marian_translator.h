#pragma once
// The Japanese-to-English translation model: its tokenizer (source capped at
// 96 tokens) and its encoder and decoder sessions. The decoding loop that
// drives `next_logits` belongs to the caller.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "infra_models/inference_session.h"
#include "infra_models/model_files.h"
#include "infra_models/text_tokenizer.h"

namespace orvane::infra::models {

inline constexpr std::size_t kTranslationMaxSourceTokens = 96;
inline constexpr std::size_t kTranslationVocabulary = 60716;

// The encoder's output for one source text.
struct EncodedSource {
  std::vector<float> hidden;  // [1, n, hidden_size]
  std::int64_t length = 0;    // n
  std::int64_t hidden_size = 0;
};

class MarianSessions {
 public:
  MarianSessions() = default;
  MarianSessions(std::unique_ptr<InferenceSession> encoder,
                 std::unique_ptr<InferenceSession> decoder)
      : encoder_(std::move(encoder)), decoder_(std::move(decoder)) {}

  // "input_ids" and an all-ones "attention_mask" in, "last_hidden_state" out.
  Result<EncodedSource, std::string> encode(const std::vector<std::int64_t>& source_ids);
  // The logits of the token after `prefix`: the last row of "logits".
  Result<std::vector<float>, std::string> next_logits(const EncodedSource& source,
                                                      const std::vector<std::int64_t>& prefix);

 private:
  std::unique_ptr<InferenceSession> encoder_;
  std::unique_ptr<InferenceSession> decoder_;
};

struct MarianTranslator {
  TextTokenizer tokenizer;
  PoisonableMutex<MarianSessions> sessions;  // "marian sessions mutex"

  explicit MarianTranslator(TextTokenizer t) : tokenizer(std::move(t)) {}
};

// Opens the encoder, then the decoder (each with `threads` intra-op threads
// and lean memory; the runtime's text), then reads the tokenizer
// ("tokenizer load: ") and caps it at 96 tokens ("tokenizer truncation: ").
// Blocks on disk.
Result<std::unique_ptr<MarianTranslator>, std::string> open_marian_translator(
    const TranslationModelPaths& paths, int threads);

}  // namespace orvane::infra::models
