#pragma once
// The CLAP text model: a query's token ids ("input_ids" [1, n], at most 77
// with the special tokens, no attention mask) in, "text_embeds" out, read as
// one flat vector and scaled to unit length. One thread at a time.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "infra_models/inference_session.h"
#include "infra_models/model_files.h"
#include "infra_models/text_tokenizer.h"

namespace orvane::infra::models {

inline constexpr std::size_t kTextMaxTokens = 77;

class TextEncoder {
 public:
  TextEncoder(TextTokenizer tokenizer, std::unique_ptr<InferenceSession> session)
      : tokenizer_(std::move(tokenizer)), session_(std::move(session)) {}

  // The unit-length embedding of `text` (the first 77 tokens of a longer one).
  // Errors: "encode: " + the tokenizer's text, or the runtime's text.
  Result<std::vector<float>, std::string> embed(std::string_view text);

 private:
  TextTokenizer tokenizer_;
  std::unique_ptr<InferenceSession> session_;
};

// Reads the tokenizer definition ("tokenizer load: " + reason), sets its
// truncation to 77 ("tokenizer truncation: " + reason) and opens the model with
// 2 intra-op threads and lean memory (the runtime's text). Blocks on disk.
Result<std::unique_ptr<TextEncoder>, std::string> open_text_encoder(const TextModelPaths& paths);

// The file's text, or "<path>: <reason>".
Result<std::string, std::string> read_text_file(const std::filesystem::path& path);

}  // namespace orvane::infra::models
