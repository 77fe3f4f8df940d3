#pragma once
// The steps of a text tokenizer as its definition file names them. Each
// reader takes the step's JSON object and refuses a kind it does not know.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"

namespace orvane::infra::models::tok {

using Json = nlohmann::json;

// Text before it is cut into pieces (Unicode forms, case, replacements).
class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual std::string apply(std::string text) const = 0;
};

// Cuts a stretch of text (between special tokens) into the pieces the model
// sees. `first` is true for the stretch that starts the input.
class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  virtual std::vector<std::string> split(std::string_view text, bool first) const = 0;
};

// The vocabulary and how one piece becomes ids.
class TokenModel {
 public:
  virtual ~TokenModel() = default;
  virtual Result<void, std::string> tokenize(std::string_view piece,
                                             std::vector<std::int64_t>& out) const = 0;
  virtual std::optional<std::int64_t> token_to_id(std::string_view token) const = 0;
  virtual std::optional<std::string> id_to_token(std::int64_t id) const = 0;
};

// Tokens back to text: each step rewrites the list; the last list is joined.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual std::vector<std::string> decode_chain(std::vector<std::string> tokens) const = 0;
};

// What the post-processor puts around the ids of one text.
struct SpecialWrap {
  std::vector<std::int64_t> prefix;
  std::vector<std::int64_t> suffix;
};

// Readers; a null step gives nullptr (the step is skipped).
Result<std::unique_ptr<Normalizer>, std::string> read_normalizer(const Json& step);
Result<std::unique_ptr<PreTokenizer>, std::string> read_pre_tokenizer(const Json& step);
Result<std::unique_ptr<Decoder>, std::string> read_decoder(const Json& step);
Result<SpecialWrap, std::string> read_post_processor(const Json& step);
Result<std::unique_ptr<TokenModel>, std::string> read_bpe_model(const Json& model);
Result<std::unique_ptr<TokenModel>, std::string> read_unigram_model(const Json& model);

// Shared helpers.
std::vector<std::string> utf8_characters(std::string_view text);
// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// "<0xE3>" for a byte; the byte of such a token, none for any other text.
std::string byte_token(unsigned char byte);
std::optional<unsigned char> parse_byte_token(std::string_view token);
// The printable character that byte-level BPE writes for a byte, and back.
const std::string& byte_level_char(unsigned char byte);
std::optional<unsigned char> byte_level_byte(std::string_view character);

// Every match of a PCRE2 pattern (UTF, Unicode properties) as byte ranges.
class Regex {
 public:
  static Result<Regex, std::string> compile(std::string_view pattern);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const;

 private:
  Regex() = default;
  void* code_ = nullptr;  // pcre2_code_8
};

}  // namespace orvane::infra::models::tok

namespace orvane::infra::models {

struct AddedToken {
  std::int64_t id = 0;
  std::string content;
  bool special = false;
  bool lstrip = false;
  bool rstrip = false;
};

struct TokenizerParts {
  std::unique_ptr<tok::Normalizer> normalizer;
  std::unique_ptr<tok::PreTokenizer> pre_tokenizer;
  std::unique_ptr<tok::TokenModel> model;
  std::unique_ptr<tok::Decoder> decoder;
  tok::SpecialWrap wrap;
  std::vector<AddedToken> added;  // longest content first, for matching
  std::unordered_map<std::int64_t, std::string> added_by_id;
  std::unordered_set<std::int64_t> special_ids;
  std::optional<std::size_t> max_length;
};

}  // namespace orvane::infra::models
