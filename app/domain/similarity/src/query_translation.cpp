#include "domain_similarity/query_translation.h"

#include <algorithm>

namespace orvane::domain::similarity {
namespace {

// The UTF-8 text of each code point.
std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    n = std::min(n, s.size() - i);
    out.emplace_back(s.substr(i, n));
    i += n;
  }
  return out;
}

bool is_white(const std::string& ch) {
  static const char* const kSpaces[] = {" ", "\t", "\n", "\v", "\f", "\r", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                        "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009",
                                        "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  return std::any_of(std::begin(kSpaces), std::end(kSpaces), [&](const char* s) { return ch == s; });
}

}  // namespace

Result<std::vector<std::int64_t>, std::string> greedy_decode(const NextLogits& next_logits) {
  std::vector<std::int64_t> ids{kDecoderStartToken};
  for (std::size_t step = 0; step < kMaxDecodedTokens; ++step) {
    auto logits = next_logits(ids);
    if (!logits) return unexpected(std::move(logits).error());
    const std::size_t t = ids.size();
    std::vector<std::int64_t> banned;
    if (t >= 3) {
      for (std::size_t i = 2; i < t; ++i) {
        if (ids[i - 2] == ids[t - 2] && ids[i - 1] == ids[t - 1]) banned.push_back(ids[i]);
      }
    }
    std::int64_t best = -1;
    float best_logit = 0;
    for (std::size_t id = 0; id < logits->size(); ++id) {
      const auto token = static_cast<std::int64_t>(id);
      if (std::find(banned.begin(), banned.end(), token) != banned.end()) continue;
      if (best < 0 || (*logits)[id] > best_logit) {
        best = token;
        best_logit = (*logits)[id];
      }
    }
    if (best < 0 || best == kEndOfSequenceToken) break;
    ids.push_back(best);
  }
  return std::vector<std::int64_t>(ids.begin() + 1, ids.end());
}

std::string dictionary_translate(std::string_view query, const SemanticDictionary& dict) {
  const bool ascii = std::all_of(query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || dict.longest_term_chars == 0) return std::string(query);
  const auto chars = characters(query);
  std::vector<std::string> tokens;
  std::string pending;
  for (std::size_t p = 0; p < chars.size();) {
    bool hit = false;
    for (std::size_t w = std::min(chars.size() - p, dict.longest_term_chars); w >= 1; --w) {
      std::string window;
      for (std::size_t i = p; i < p + w; ++i) window += chars[i];
      auto it = dict.terms.find(window);
      if (it == dict.terms.end()) continue;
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
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += ch;
  }
  return out;
}

}  // namespace orvane::domain::similarity
