/*
 * Turns a search query into text for the semantic search. translate_query returns plain ASCII as
 * it is; other text goes to the Marian model when paths are given, and to the dictionary when
 * there are no paths or when loading or inference fails. A poisoned lock is returned as an error
 * instead. The loaded translator stays in the shared state, so later queries reuse it.
 */
#include "domain_similarity/query_translation.h"

#include <algorithm>
#include <thread>

#include "base/logging.h"

namespace orvane::domain::similarity {
namespace {

// The UTF-8 text of each code point.
std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length. The cut to the remaining bytes keeps a sequence broken off
    // at the end of the text from running past it.
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    n = std::min(n, s.size() - i);
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

using logging::Level;
constexpr std::string_view kLog = "orvane::semantic";

bool plain_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct InferenceFailure {
  std::string text;
};

// The model's translation; a poisoned sessions lock is the caller's error.
Result<Result<std::string, InferenceFailure>, std::string> run_translation(
    infra::models::MarianTranslator& t, std::string_view query) {
  using Failed = Result<std::string, InferenceFailure>;
  auto source = t.tokenizer.encode(query, true);
  if (!source) return Failed(unexpected(InferenceFailure{"encode: " + source.error()}));
  if (source->truncated) {
    logging::record(Level::Debug, kLog, "翻訳入力を上限で切り詰め",
                    {{"src_len", std::to_string(source->ids.size())},
                     {"cap", std::to_string(infra::models::kTranslationMaxSourceTokens)}});
  }
  // The guard is held through the encode and all decode steps, since the lambda below uses the
  // sessions at each step. Failing to get it is the outer error, which translate_query hands on
  // without trying the dictionary.
  auto sessions = t.sessions.lock();
  if (!sessions) return unexpected(std::string("marian sessions mutex poisoned"));
  auto encoded = (*sessions)->encode(source->ids);
  if (!encoded) return Failed(unexpected(InferenceFailure{std::move(encoded).error()}));
  auto ids = greedy_decode([&](const std::vector<std::int64_t>& prefix) {
    return (*sessions)->next_logits(*encoded, prefix);
  });
  if (!ids) return Failed(unexpected(InferenceFailure{std::move(ids).error()}));
  auto text = t.tokenizer.decode(*ids, true);
  if (!text) return Failed(unexpected(InferenceFailure{"decode: " + text.error()}));
  return Failed(std::move(*text));
}

bool is_white(const std::string& ch) {
  static const char* const kSpaces[] = {
      " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00A0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  return std::any_of(std::begin(kSpaces), std::end(kSpaces),
                     [&](const char* s) { return ch == s; });
}

}  // namespace

// Takes the highest logit at each step and feeds the grown prefix back, until the end token, the
// step limit, or a step that leaves no candidate. An error from next_logits drops what was decoded
// so far.
Result<std::vector<std::int64_t>, std::string> greedy_decode(const NextLogits& next_logits) {
  std::vector<std::int64_t> ids{kDecoderStartToken};
  for (std::size_t step = 0; step < kMaxDecodedTokens; ++step) {
    auto logits = next_logits(ids);
    if (!logits) return unexpected(std::move(logits).error());
    const std::size_t t = ids.size();
    std::vector<std::int64_t> banned;
    if (t >= 3) {
      for (std::size_t i = 2; i < t; ++i) {
        // Bans any token that would repeat a run of three: with ids ending in 5 6 7 5 6, the pair
        // 5 6 was followed by 7 before, so 7 cannot come next.
        if (ids[i - 2] == ids[t - 2] && ids[i - 1] == ids[t - 1]) banned.push_back(ids[i]);
      }
    }
    std::int64_t best = -1;
    float best_logit = 0;
    for (std::size_t id = 0; id < logits->size(); ++id) {
      const auto token = static_cast<std::int64_t>(id);
      if (std::find(banned.begin(), banned.end(), token) != banned.end()) continue;
      // The comparison is strict, so on a tie the lowest token id wins.
      if (best < 0 || (*logits)[id] > best_logit) {
        best = token;
        best_logit = (*logits)[id];
      }
    }
    if (best < 0 || best == kEndOfSequenceToken) break;
    ids.push_back(best);
  }
  // The start token is left out; the end token was never added.
  return std::vector<std::int64_t>(ids.begin() + 1, ids.end());
}

std::string dictionary_translate(std::string_view query, const SemanticDictionary& dict) {
  if (plain_ascii(query) || dict.longest_term_chars == 0) return std::string(query);
  const auto chars = characters(query);
  std::vector<std::string> tokens;
  std::string pending;
  for (std::size_t p = 0; p < chars.size();) {
    bool hit = false;
    // Tries the longest window first, so a long term wins over a shorter one that begins it. The
    // loop stops before w reaches 0, where an unsigned count would wrap.
    for (std::size_t w = std::min(chars.size() - p, dict.longest_term_chars); w >= 1; --w) {
      std::string window;
      for (std::size_t i = p; i < p + w; ++i) window += chars[i];
      auto it = dict.terms.find(window);
      if (it == dict.terms.end()) continue;
      // Text that matched nothing becomes its own token before the term's words, which keeps the
      // order of the query; the exchange leaves pending empty for the next stretch.
      if (!pending.empty()) tokens.push_back(std::exchange(pending, {}));
      std::string words;
      for (const auto& word : it->second) words += (words.empty() ? "" : " ") + word;
      tokens.push_back(std::move(words));
      p += w;
      hit = true;
      break;
    }
    if (!hit) pending += chars[p++];
  }
  if (!pending.empty()) tokens.push_back(std::move(pending));
  std::string joined;
  for (const auto& t : tokens) joined += (joined.empty() ? "" : " ") + t;
  // White space made single, none at the ends.
  std::string out;
  bool space = false;
  for (const auto& ch : characters(joined)) {
    if (is_white(ch)) {
      // White space is only noted here and written before the next visible character, so none
      // appears at either end.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += ch;
  }
  return out;
}

int translation_threads() {
  // The count may be 0 when it is unknown, which is taken as 4; otherwise 2 stays 2 and 16 becomes
  // 4.
  const unsigned cpus = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cpus == 0 ? 4u : cpus, 1u, 4u));
}

Result<std::string, std::string> translate_query(
    SemanticState& state, std::string_view query,
    const std::optional<infra::models::TranslationModelPaths>& paths, int threads) {
  if (plain_ascii(query)) return std::string(query);
  if (paths) {
    auto translator = state.translator.lock();
    if (!translator) return unexpected(std::string("semantic marian mutex poisoned"));
    // Loaded at the first query that needs it. A failed load leaves the slot empty, so the next
    // such query tries again.
    if (!**translator) {
      auto opened = infra::models::open_marian_translator(*paths, threads);
      if (opened) {
        **translator = std::move(*opened);
      } else {
        logging::record(Level::Warn, kLog, "翻訳モデルのロードに失敗。辞書へ fallback",
                        {{"error", opened.error()}});
      }
    }
    if (**translator) {
      auto translated = run_translation(***translator, query);
      if (!translated) return unexpected(std::move(translated).error());
      if (*translated) return std::move(**translated);
      logging::record(Level::Warn, kLog, "翻訳モデルの推論に失敗。辞書へ fallback",
                      {{"error", translated->error().text}});
    }
  }
  return dictionary_translate(query, semantic_dictionary());
}

}  // namespace orvane::domain::similarity
