/*
 * Builds a tokenizer from a JSON definition and converts between text and ids. from_json()
 * assembles the parts: model, normalizer, pre-tokenizer, decoder, wrapping ids and added tokens.
 * encode() first cuts the text at added tokens, sends the stretches between them through
 * normalizer, pre-tokenizer and model, then truncates and wraps the result. decode() looks up the
 * token of each id and lets the decoder join them.
 */
#include "infra_models/text_tokenizer.h"

#include <fmt/format.h>

#include <algorithm>

#include "tokenizer_parts.h"

namespace orvane::infra::models {
namespace {

using tok::Json;

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// An explicit type wins. Without one, a merge list means BPE and an array vocabulary means
// Unigram; anything else ends in the error below with an empty type.
Result<std::unique_ptr<tok::TokenModel>, std::string> read_model(const Json& model) {
  if (!model.is_object()) return unexpected(std::string("model missing"));
  std::string type = model.value("type", std::string());
  if (type.empty()) {
    // Older definitions leave the type out; the vocabulary's shape tells.
    if (model.contains("merges"))
      type = "BPE";
    else if (model.contains("vocab") && model["vocab"].is_array())
      type = "Unigram";
  }
  if (type == "BPE") return tok::read_bpe_model(model);
  if (type == "Unigram") return tok::read_unigram_model(model);
  return unexpected(fmt::format("unsupported model type {}", type));
}

// A missing key reads as JSON null, so the readers see an absent part and an explicit null alike.
Json member(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it == doc.end() ? Json() : *it;
}

// Json::parse, at() and get() throw on malformed input; from_json() catches that and turns it into
// an error, so this must not be called without such a handler.
Result<std::unique_ptr<TokenizerParts>, std::string> build(std::string_view definition) {
  Json doc = Json::parse(definition);
  if (!doc.is_object()) return unexpected(std::string("definition is not a JSON object"));
  auto parts = std::make_unique<TokenizerParts>();
  auto model = read_model(member(doc, "model"));
  if (!model) return unexpected(std::move(model).error());
  parts->model = std::move(*model);
  auto normalizer = tok::read_normalizer(member(doc, "normalizer"));
  if (!normalizer) return unexpected(std::move(normalizer).error());
  parts->normalizer = std::move(*normalizer);
  auto pre = tok::read_pre_tokenizer(member(doc, "pre_tokenizer"));
  if (!pre) return unexpected(std::move(pre).error());
  parts->pre_tokenizer = std::move(*pre);
  auto decoder = tok::read_decoder(member(doc, "decoder"));
  if (!decoder) return unexpected(std::move(decoder).error());
  parts->decoder = std::move(*decoder);
  auto wrap = tok::read_post_processor(member(doc, "post_processor"));
  if (!wrap) return unexpected(std::move(wrap).error());
  parts->wrap = std::move(*wrap);
  if (auto added = doc.find("added_tokens"); added != doc.end() && added->is_array()) {
    for (const auto& a : *added) {
      AddedToken t;
      t.id = a.at("id").get<std::int64_t>();
      t.content = a.at("content").get<std::string>();
      t.special = a.value("special", false);
      t.lstrip = a.value("lstrip", false);
      t.rstrip = a.value("rstrip", false);
      // An empty token would match at every position in split_added() without advancing it, and
      // the loop would not end.
      if (t.content.empty()) continue;
      parts->added_by_id[t.id] = t.content;
      if (t.special) parts->special_ids.insert(t.id);
      parts->added.push_back(std::move(t));
    }
    // Longest first, because split_added() takes the first match: of "<a>" and "<a><b>", the
    // longer must be tried first. The stable sort keeps the order of the definition among equal
    // lengths.
    std::stable_sort(parts->added.begin(), parts->added.end(),
                     [](const AddedToken& a, const AddedToken& b) {
                       return a.content.size() > b.content.size();
                     });
  }
  // The ids that encode() wraps around a text count as special even if no added token marks them
  // so, and decode() can then skip them.
  for (auto id : parts->wrap.prefix) parts->special_ids.insert(id);
  for (auto id : parts->wrap.suffix) parts->special_ids.insert(id);
  return parts;
}

// The input cut at added tokens: (text, id of the added token or none).
std::vector<std::pair<std::string, std::optional<std::int64_t>>> split_added(
    const TokenizerParts& p, std::string_view s) {
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> out;
  // Text since the last added token; it becomes a segment of its own only when a hit or the end of
  // the input is reached.
  std::string pending;
  for (std::size_t i = 0; i < s.size();) {
    const AddedToken* hit = nullptr;
    for (const auto& t : p.added) {
      if (s.substr(i).starts_with(t.content)) {
        hit = &t;
        break;
      }
    }
    if (hit == nullptr) {
      pending += s[i++];
      continue;
    }
    // lstrip removes the spaces already collected before the token, rstrip below skips those after
    // it. With both set, "a <m> b" gives "a", "<m>", "b".
    if (hit->lstrip) {
      while (!pending.empty() && is_ascii_space(pending.back())) pending.pop_back();
    }
    // Nothing is emitted for an empty stretch, so adjacent added tokens produce no empty segment
    // between them.
    if (!pending.empty()) out.emplace_back(std::exchange(pending, {}), std::nullopt);
    out.emplace_back(hit->content, hit->id);
    i += hit->content.size();
    if (hit->rstrip) {
      while (i < s.size() && is_ascii_space(s[i])) ++i;
    }
  }
  if (!pending.empty()) out.emplace_back(std::move(pending), std::nullopt);
  return out;
}

}  // namespace

TextTokenizer::TextTokenizer(std::unique_ptr<TokenizerParts> parts) : parts_(std::move(parts)) {}
TextTokenizer::TextTokenizer(TextTokenizer&&) noexcept = default;
TextTokenizer& TextTokenizer::operator=(TextTokenizer&&) noexcept = default;
// Defined here, where TokenizerParts is complete, as the unique_ptr needs in order to destroy it.
TextTokenizer::~TextTokenizer() = default;

Result<TextTokenizer, std::string> TextTokenizer::from_json(std::string_view definition) {
  try {
    auto parts = build(definition);
    if (!parts) return unexpected(std::move(parts).error());
    return TextTokenizer(std::move(*parts));
  } catch (const nlohmann::json::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

// The limit counts the wrapping ids too. Requiring more than their number leaves room for at least
// one id of text and keeps the subtraction in encode() from wrapping below zero. On refusal the
// former limit stays.
Result<void, std::string> TextTokenizer::set_truncation(std::size_t max_length) {
  const std::size_t specials = parts_->wrap.prefix.size() + parts_->wrap.suffix.size();
  if (max_length <= specials) {
    return unexpected(
        fmt::format("max length {} leaves no room beside {} special tokens", max_length, specials));
  }
  parts_->max_length = max_length;
  return {};
}

Result<Encoding, std::string> TextTokenizer::encode(std::string_view raw, bool add_special) const {
  const TokenizerParts& p = *parts_;
  const std::string text = tok::lossy_utf8(raw);
  Encoding enc;
  // True only for the segment that opens the text, so the pre-tokenizer can tell the start from a
  // continuation after an added token.
  bool first = true;
  for (auto& [segment, added] : split_added(p, text)) {
    if (added) {
      // An added token goes straight to its id and is neither normalized nor split.
      enc.ids.push_back(*added);
      first = false;
      continue;
    }
    std::string normalized =
        p.normalizer ? p.normalizer->apply(std::move(segment)) : std::move(segment);
    std::vector<std::string> pieces;
    if (p.pre_tokenizer)
      pieces = p.pre_tokenizer->split(normalized, first);
    else
      pieces.push_back(std::move(normalized));
    first = false;
    for (const auto& piece : pieces) {
      // The model appends to enc.ids directly. On failure the half-filled encoding is dropped with
      // the return.
      if (auto ok = p.model->tokenize(piece, enc.ids); !ok)
        return unexpected(std::move(ok).error());
    }
  }
  // The cut comes before the wrapping, so the closing ids survive it. With a limit of 8, one
  // suffix id and 10 ids of text, 7 are kept and the total is 8.
  if (p.max_length) {
    const std::size_t room =
        *p.max_length - (add_special ? p.wrap.prefix.size() + p.wrap.suffix.size() : 0);
    if (enc.ids.size() > room) {
      enc.ids.resize(room);
      enc.truncated = true;
    }
  }
  if (add_special) {
    enc.ids.insert(enc.ids.begin(), p.wrap.prefix.begin(), p.wrap.prefix.end());
    enc.ids.insert(enc.ids.end(), p.wrap.suffix.begin(), p.wrap.suffix.end());
  }
  return enc;
}

// Inverse lookup: an unknown id fails the whole call, while a special one is silently left out if
// skip_special is set.
Result<std::string, std::string> TextTokenizer::decode(std::span<const std::int64_t> ids,
                                                       bool skip_special) const {
  const TokenizerParts& p = *parts_;
  std::vector<std::string> tokens;
  for (auto id : ids) {
    if (skip_special && p.special_ids.contains(id)) continue;
    // Added tokens are looked up first, since their ids may lie outside the model's vocabulary.
    if (auto it = p.added_by_id.find(id); it != p.added_by_id.end()) {
      tokens.push_back(it->second);
      continue;
    }
    auto token = p.model->id_to_token(id);
    if (!token) return unexpected(fmt::format("id {} is outside the vocabulary", id));
    tokens.push_back(std::move(*token));
  }
  // With no decoder defined, the tokens are joined by single spaces.
  if (!p.decoder) {
    std::string joined;
    for (const auto& t : tokens) joined += (joined.empty() ? "" : " ") + t;
    return joined;
  }
  std::string out;
  for (const auto& t : p.decoder->decode_chain(std::move(tokens))) out += t;
  return out;
}

// Added tokens take precedence over a vocabulary entry with the same text.
std::optional<std::int64_t> TextTokenizer::token_to_id(std::string_view token) const {
  for (const auto& t : parts_->added) {
    if (t.content == token) return t.id;
  }
  return parts_->model->token_to_id(token);
}

}  // namespace orvane::infra::models
