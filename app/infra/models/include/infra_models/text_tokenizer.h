#pragma once
// The text tokenizer of the text-side models, read from their "tokenizer.json"
// definition: normaliser, pre-tokeniser, a byte-level BPE or Unigram model,
// the special tokens the post-processor wraps around a text, and the decoder
// that turns ids back into text. Only the parts those models use are read; a
// definition with any other part is refused when it is built, never guessed at.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvane::infra::models {

struct TokenizerParts;

struct Encoding {
  std::vector<std::int64_t> ids;
  bool truncated = false;  // the text had more tokens than the truncation allows
};

class TextTokenizer {
 public:
  // Builds the tokenizer from the definition's JSON text. Errors: the reason,
  // naming the part ("unsupported model type WordPiece", a JSON error, ...).
  static Result<TextTokenizer, std::string> from_json(std::string_view definition);

  TextTokenizer(TextTokenizer&&) noexcept;
  TextTokenizer& operator=(TextTokenizer&&) noexcept;
  ~TextTokenizer();

  // Keeps at most `max_length` ids per encoding, special tokens included,
  // from the beginning of the text. Fails when the special tokens alone do not
  // fit.
  Result<void, std::string> set_truncation(std::size_t max_length);

  // The ids of one text, with the post-processor's special tokens when
  // `add_special`. Errors: a token the vocabulary cannot express.
  Result<Encoding, std::string> encode(std::string_view text, bool add_special) const;

  // The text of `ids`, leaving out special tokens when `skip_special`. Bytes
  // that do not form UTF-8 become U+FFFD. Errors: an id outside the vocabulary.
  Result<std::string, std::string> decode(std::span<const std::int64_t> ids,
                                          bool skip_special) const;

  std::optional<std::int64_t> token_to_id(std::string_view token) const;

 private:
  explicit TextTokenizer(std::unique_ptr<TokenizerParts> parts);
  std::unique_ptr<TokenizerParts> parts_;
};

}  // namespace orvane::infra::models
