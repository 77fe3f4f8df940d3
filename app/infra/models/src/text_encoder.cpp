/*
 * Turns a text into a normalized embedding vector with a tokenizer and one inference session.
 * open_text_encoder() reads the tokenizer definition, limits its length and opens the model;
 * embed() then encodes, runs and normalizes. Failures are returned as text that names the step
 * where the message alone would not.
 */
#include "infra_models/text_encoder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "infra_models/embedding_pool.h"

namespace orvane::infra::models {

Result<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected(path.string() + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  // Only a read error counts. An empty file sets the fail bit on the output stream, not on this
  // one, and comes back as an empty string.
  if (in.bad()) return unexpected(path.string() + ": read failed");
  return text.str();
}

Result<std::vector<float>, std::string> TextEncoder::embed(std::string_view text) {
  auto encoding = tokenizer_.encode(text, true);
  if (!encoding) return unexpected("encode: " + encoding.error());
  const auto n = static_cast<std::int64_t>(encoding->ids.size());
  // The length is taken above, before the ids are moved into the tensor.
  InputTensor input{"input_ids", {1, n}, std::move(encoding->ids)};
  const std::string output = "text_embeds";
  auto ran = session_->run(std::span(&input, 1), std::span(&output, 1));
  if (!ran) return unexpected(std::move(ran).error());
  std::vector<float> embedding = std::move((*ran)[0].values);
  // Normalized in place, on the vector just moved out of the session's result.
  normalize_embedding(embedding);
  return embedding;
}

Result<std::unique_ptr<TextEncoder>, std::string> open_text_encoder(const TextModelPaths& paths) {
  auto definition = read_text_file(paths.tokenizer);
  if (!definition) return unexpected("tokenizer load: " + definition.error());
  auto tokenizer = TextTokenizer::from_json(*definition);
  if (!tokenizer) return unexpected("tokenizer load: " + tokenizer.error());
  // Longer texts are cut by the tokenizer, so embed() does not test the length itself.
  if (auto ok = tokenizer->set_truncation(kTextMaxTokens); !ok)
    return unexpected("tokenizer truncation: " + ok.error());
  auto session = open_inference_session(paths.model, SessionSettings{2, true});
  if (!session) return unexpected(std::move(session).error());
  return std::make_unique<TextEncoder>(std::move(*tokenizer), std::move(*session));
}

}  // namespace orvane::infra::models
