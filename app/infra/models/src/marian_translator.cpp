/*
 * Runs a translation model as two sessions: encode() turns source ids into hidden states, and
 * next_logits() scores the token that follows a given prefix against those states. Both work on a
 * batch of one and hand session errors on as text. open_marian_translator() loads the two sessions
 * and the tokenizer, and stops at the first that fails.
 */
#include "infra_models/marian_translator.h"

#include <fmt/format.h>

#include "infra_models/text_encoder.h"

namespace orvane::infra::models {

Result<EncodedSource, std::string> MarianSessions::encode(const std::vector<std::int64_t>& ids) {
  const auto n = static_cast<std::int64_t>(ids.size());
  std::vector<InputTensor> inputs;
  inputs.push_back({"input_ids", {1, n}, ids});
  // One unpadded sequence, so every position is attended to.
  inputs.push_back({"attention_mask", {1, n}, std::vector<std::int64_t>(ids.size(), 1)});
  const std::string output = "last_hidden_state";
  auto ran = encoder_->run(inputs, std::span(&output, 1));
  if (!ran) return unexpected(std::move(ran).error());
  OutputTensor& out = (*ran)[0];
  // The rank is tested first because shape[1] and shape[2] are read after it.
  if (out.shape.size() != 3 || out.shape[1] != n) {
    return unexpected(
        fmt::format("encoder output has shape rank {}, expected [1, {}, H]", out.shape.size(), n));
  }
  return EncodedSource{std::move(out.values), n, out.shape[2]};
}

// The whole prefix is sent each time and no decoder state is kept between calls, so a step costs
// more as the prefix grows. The prefix needs at least one id, since the row of its last position
// is returned.
Result<std::vector<float>, std::string> MarianSessions::next_logits(
    const EncodedSource& source, const std::vector<std::int64_t>& prefix) {
  const auto t = static_cast<std::int64_t>(prefix.size());
  std::vector<InputTensor> inputs;
  inputs.push_back({"input_ids", {1, t}, prefix});
  inputs.push_back(
      {"encoder_attention_mask", {1, source.length}, std::vector<std::int64_t>(source.length, 1)});
  // length and hidden_size must describe hidden exactly; encode() takes all three from the same
  // output.
  inputs.push_back(
      {"encoder_hidden_states", {1, source.length, source.hidden_size}, source.hidden});
  const std::string output = "logits";
  auto ran = decoder_->run(inputs, std::span(&output, 1));
  if (!ran) return unexpected(std::move(ran).error());
  const std::vector<float>& logits = (*ran)[0].values;
  const std::size_t row = kTranslationVocabulary;
  if (logits.size() < static_cast<std::size_t>(t) * row) {
    return unexpected(
        fmt::format("decoder logits hold {} values, expected {}", logits.size(), t * row));
  }
  // The logits hold one vocabulary row per prefix position. With t = 3 the copy starts at 2 * row,
  // the scores for what follows the third id.
  const auto begin = logits.begin() + static_cast<std::ptrdiff_t>((t - 1) * row);
  return std::vector<float>(begin, begin + static_cast<std::ptrdiff_t>(row));
}

Result<std::unique_ptr<MarianTranslator>, std::string> open_marian_translator(
    const TranslationModelPaths& paths, int threads) {
  const SessionSettings settings{threads, true};
  auto encoder = open_inference_session(paths.encoder, settings);
  if (!encoder) return unexpected(std::move(encoder).error());
  auto decoder = open_inference_session(paths.decoder, settings);
  if (!decoder) return unexpected(std::move(decoder).error());
  auto definition = read_text_file(paths.tokenizer);
  if (!definition) return unexpected("tokenizer load: " + definition.error());
  auto tokenizer = TextTokenizer::from_json(*definition);
  if (!tokenizer) return unexpected("tokenizer load: " + tokenizer.error());
  // Truncation is set before the tokenizer moves into the translator, so a limit it refuses fails
  // the opening, not a later translation.
  if (auto ok = tokenizer->set_truncation(kTranslationMaxSourceTokens); !ok) {
    return unexpected("tokenizer truncation: " + ok.error());
  }
  auto translator = std::make_unique<MarianTranslator>(std::move(*tokenizer));
  *translator->sessions.lock_ignoring_poison() =
      MarianSessions(std::move(*encoder), std::move(*decoder));
  return translator;
}

}  // namespace orvane::infra::models
