// The two vocabularies of the text-side models: BPE (a piece's characters
// merged pair by pair in the order of the merge list) and Unigram (the split
// of a piece whose pieces' log-probabilities sum highest).
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>

#include "tokenizer_parts.h"

namespace orvane::infra::models::tok {
namespace {

// Multiplying only the first id makes the order matter, so (a, b) and (b, a) normally hash apart.
struct PairHash {
  std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& p) const {
    return std::hash<std::int64_t>()(p.first) * 1000003u ^ std::hash<std::int64_t>()(p.second);
  }
};

// A character the vocabulary lacks: its bytes as "<0xXX>" tokens when the
// model falls back to bytes and has them all, else the unknown token, else
// nothing at all. Appends to `ids`; false when the character is dropped.
template <typename Lookup>
bool unknown_character(std::string_view ch, bool byte_fallback, std::optional<std::int64_t> unk,
                       bool fuse_unk, bool& last_was_unk, std::vector<std::int64_t>& ids,
                       Lookup lookup) {
  if (byte_fallback) {
    // Collected aside and appended only if every byte has a token, so a character is never left
    // half written when one is missing.
    std::vector<std::int64_t> bytes;
    for (unsigned char b : ch) {
      auto id = lookup(byte_token(b));
      if (!id) break;
      bytes.push_back(*id);
    }
    if (bytes.size() == ch.size()) {
      ids.insert(ids.end(), bytes.begin(), bytes.end());
      last_was_unk = false;
      return true;
    }
  }
  if (!unk) return false;
  // With fusing on, a run of unknown characters yields a single unknown id: the flag set by the
  // first suppresses the rest.
  if (!(fuse_unk && last_was_unk)) ids.push_back(*unk);
  last_was_unk = true;
  return true;
}

// Holds the vocabulary in both directions and the merges keyed by id pair. read_bpe_model() fills
// it, and the lookups and tokenize() do not change it.
class BpeModel final : public TokenModel {
 public:
  std::unordered_map<std::string, std::int64_t> vocab;
  std::unordered_map<std::int64_t, std::string> by_id;
  // (left id, right id) -> (rank, merged id)
  std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::pair<std::size_t, std::int64_t>,
                     PairHash>
      merges;
  std::optional<std::int64_t> unk;
  // Put before every character of a piece but the first when it is looked up.
  std::string continuing_prefix;
  // Put after the last character of a piece when it is looked up.
  std::string end_suffix;
  bool fuse_unk = false;
  bool byte_fallback = false;
  // When set, a piece that is itself in the vocabulary becomes one id and skips merging; other
  // pieces still go through the merges.
  bool ignore_merges = false;

  std::optional<std::int64_t> token_to_id(std::string_view t) const override {
    auto it = vocab.find(std::string(t));
    if (it == vocab.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> id_to_token(std::int64_t id) const override {
    auto it = by_id.find(id);
    if (it == by_id.end()) return std::nullopt;
    return it->second;
  }

  // Looks each character up as a symbol, then joins neighbours by the merge table. With merges (a,
  // b) at rank 0 and (a, ab) at rank 1, "aab" goes a a b, then a ab, then aab.
  Result<void, std::string> tokenize(std::string_view piece,
                                     std::vector<std::int64_t>& out) const override {
    if (piece.empty()) return {};
    if (ignore_merges) {
      if (auto id = token_to_id(piece)) {
        out.push_back(*id);
        return {};
      }
    }
    // Symbols: known characters as ids; unknown ones already resolved (bytes
    // or unk), which take part in no merge.
    struct Symbol {
      std::int64_t id;
      bool mergeable;
    };
    std::vector<Symbol> symbols;
    const auto chars = utf8_characters(piece);
    bool last_unk = false;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      std::string text = chars[i];
      // With prefix "##" and suffix "</w>", the piece "abc" is looked up as "a", "##b" and
      // "##c</w>". A one-character piece gets only the suffix.
      if (i > 0) text = continuing_prefix + text;
      if (i + 1 == chars.size()) text += end_suffix;
      if (auto id = token_to_id(text)) {
        symbols.push_back({*id, true});
        last_unk = false;
        continue;
      }
      std::vector<std::int64_t> resolved;
      // The bare character is passed, without prefix or suffix, because byte tokens stand for the
      // text's own bytes.
      if (!unknown_character(chars[i], byte_fallback, unk, fuse_unk, last_unk, resolved,
                             [&](const std::string& t) { return token_to_id(t); })) {
        // A dropped character leaves no gap: its neighbours become adjacent and may merge.
        continue;
      }
      for (auto id : resolved) symbols.push_back({id, false});
    }
    // Merge the adjacent pair of lowest rank until none is left.
    while (symbols.size() > 1) {
      // The size of the list is no valid position, so it marks that no pair was found.
      std::size_t best_at = symbols.size();
      std::size_t best_rank = std::numeric_limits<std::size_t>::max();
      std::int64_t best_id = 0;
      for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
        if (!symbols[i].mergeable || !symbols[i + 1].mergeable) continue;
        auto it = merges.find({symbols[i].id, symbols[i + 1].id});
        // The strict comparison keeps the leftmost of several pairs with the same rank.
        if (it != merges.end() && it->second.first < best_rank) {
          best_rank = it->second.first;
          best_id = it->second.second;
          best_at = i;
        }
      }
      if (best_at == symbols.size()) break;
      // The left symbol takes the merged id and stays mergeable, so the next round can join it
      // further. Each round removes one symbol, so the loop ends.
      symbols[best_at].id = best_id;
      symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(best_at) + 1);
    }
    for (const auto& s : symbols) out.push_back(s.id);
    return {};
  }
};

// The id of a piece is its index in `pieces`, and `vocab` maps the text back to that index.
// longest_chars bounds how far tokenize() must look ahead.
class UnigramModel final : public TokenModel {
 public:
  std::vector<std::pair<std::string, double>> pieces;
  std::unordered_map<std::string, std::int64_t> vocab;
  std::optional<std::int64_t> unk;
  bool byte_fallback = false;
  double unk_score = 0;
  std::size_t longest_chars = 0;

  std::optional<std::int64_t> token_to_id(std::string_view t) const override {
    auto it = vocab.find(std::string(t));
    if (it == vocab.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> id_to_token(std::int64_t id) const override {
    // A negative id is refused first, since the cast would turn it into a huge index.
    if (id < 0 || static_cast<std::size_t>(id) >= pieces.size()) return std::nullopt;
    return pieces[static_cast<std::size_t>(id)].first;
  }

  // Works forward over character positions, keeping the best score for each, then follows `from`
  // back from the end. With a at -1, b at -2 and ab at -2.5, "ab" is reached with -3 as a, b and
  // with -2.5 as one piece, so ab wins.
  Result<void, std::string> tokenize(std::string_view piece,
                                     std::vector<std::int64_t>& out) const override {
    const auto chars = utf8_characters(piece);
    const std::size_t n = chars.size();
    if (n == 0) return {};
    // best[i]: the highest score of a split of the first i characters; from[i]
    // where its last token starts and which id it is (-1: an unknown char).
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    std::vector<double> best(n + 1, kNone);
    std::vector<std::size_t> from(n + 1, 0);
    std::vector<std::int64_t> token(n + 1, -1);
    best[0] = 0;
    for (std::size_t start = 0; start < n; ++start) {
      if (best[start] == kNone) continue;
      std::string window;
      bool single_known = false;
      for (std::size_t len = 1; len <= std::min(longest_chars, n - start); ++len) {
        window += chars[start + len - 1];
        auto it = vocab.find(window);
        if (it == vocab.end()) continue;
        if (len == 1) single_known = true;
        const double score = best[start] + pieces[static_cast<std::size_t>(it->second)].second;
        // Strictly greater, so on a tie the split found first stays; starts run upwards, so that
        // is the one with the longer last token.
        if (score > best[start + len]) {
          best[start + len] = score;
          from[start + len] = start;
          token[start + len] = it->second;
        }
      }
      // A start whose single character is no piece gets an unknown step of length one. With finite
      // scores every position can therefore be reached, and the walk back from n always arrives at
      // 0.
      if (!single_known) {
        const double score = best[start] + unk_score;
        if (score > best[start + 1]) {
          best[start + 1] = score;
          from[start + 1] = start;
          token[start + 1] = -1;
        }
      }
    }
    struct Step {
      std::size_t begin, end;
      std::int64_t id;
    };
    std::vector<Step> path;
    // Collected from the end to the start, hence the reversal; `from[at]` is always smaller than
    // `at`, so this terminates.
    for (std::size_t at = n; at > 0; at = from[at]) path.push_back({from[at], at, token[at]});
    std::reverse(path.begin(), path.end());
    bool last_unk = false;
    for (const auto& s : path) {
      if (s.id >= 0) {
        out.push_back(s.id);
        last_unk = false;
        continue;
      }
      std::string ch;
      for (std::size_t i = s.begin; i < s.end; ++i) ch += chars[i];
      // Unknown steps fuse unconditionally here: two unknown characters in a row give one unknown
      // id, unless byte tokens cover them.
      if (!unknown_character(ch, byte_fallback, unk, true, last_unk, out,
                             [&](const std::string& t) { return token_to_id(t); })) {
        // Unlike BPE, which drops such a character, this is an error. Ids of earlier steps are
        // already in `out` by then.
        return unexpected(fmt::format("no unknown token for {}", ch));
      }
    }
    return {};
  }
};

// A missing key, a null and a value that is not text all read as not set.
std::optional<std::string> opt_text(const Json& model, const char* key) {
  auto it = model.find(key);
  if (it == model.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Reads and checks a BPE definition. The vocabulary is filled before the unknown token and the
// merges are read, since both are resolved to ids through it.
Result<std::unique_ptr<TokenModel>, std::string> read_bpe_model(const Json& model) {
  auto m = std::make_unique<BpeModel>();
  auto vocab = model.find("vocab");
  auto merges = model.find("merges");
  if (vocab == model.end() || !vocab->is_object())
    return unexpected(std::string("BPE vocab missing"));
  if (merges == model.end() || !merges->is_array())
    return unexpected(std::string("BPE merges missing"));
  // Dropout skips merges at random, so a model that uses it would not give repeatable ids; absent,
  // null and zero are accepted.
  if (auto d = model.find("dropout"); d != model.end() && !d->is_null() && d->get<double>() > 0) {
    return unexpected(std::string("BPE dropout is not supported"));
  }
  for (const auto& [token, id] : vocab->items()) {
    m->vocab.emplace(token, id.get<std::int64_t>());
    m->by_id.emplace(id.get<std::int64_t>(), token);
  }
  m->continuing_prefix = opt_text(model, "continuing_subword_prefix").value_or("");
  m->end_suffix = opt_text(model, "end_of_word_suffix").value_or("");
  m->fuse_unk = model.value("fuse_unk", false);
  m->byte_fallback = model.value("byte_fallback", false);
  m->ignore_merges = model.value("ignore_merges", false);
  if (auto unk = opt_text(model, "unk_token")) {
    auto id = m->token_to_id(*unk);
    if (!id) return unexpected(fmt::format("BPE unk_token {} is not in the vocabulary", *unk));
    m->unk = *id;
  }
  // Position in the merge list; a lower rank merges earlier in tokenize().
  std::size_t rank = 0;
  for (const auto& merge : *merges) {
    std::string left, right;
    // Two spellings are accepted: the text "a b", cut at its first space, and the pair ["a", "b"],
    // which also allows parts that contain spaces.
    if (merge.is_string()) {
      const auto s = merge.get<std::string>();
      const auto space = s.find(' ');
      if (space == std::string::npos)
        return unexpected(fmt::format("BPE merge without a space: {}", s));
      left = s.substr(0, space);
      right = s.substr(space + 1);
    } else if (merge.is_array() && merge.size() == 2) {
      left = merge[0].get<std::string>();
      right = merge[1].get<std::string>();
    } else {
      return unexpected(std::string("BPE merge is neither text nor pair"));
    }
    auto l = m->token_to_id(left);
    auto r = m->token_to_id(right);
    // The right part loses its continuing prefix when joined: with "##", "un" and "##able" give
    // "unable". An empty prefix removes nothing.
    const std::string joined =
        left + right.substr(std::min(right.size(), right.starts_with(m->continuing_prefix)
                                                       ? m->continuing_prefix.size()
                                                       : std::size_t{0}));
    auto j = m->token_to_id(joined);
    if (!l || !r || !j)
      return unexpected(fmt::format("BPE merge {} {} is not in the vocabulary", left, right));
    // The first entry for a pair stays. The rank advances even for a repeated one, so it remains
    // the position in the list.
    m->merges.try_emplace({*l, *r}, rank++, *j);
  }
  return std::unique_ptr<TokenModel>(std::move(m));
}

// Reads [piece, score] entries in order, each position becoming the id.
Result<std::unique_ptr<TokenModel>, std::string> read_unigram_model(const Json& model) {
  auto m = std::make_unique<UnigramModel>();
  auto vocab = model.find("vocab");
  if (vocab == model.end() || !vocab->is_array())
    return unexpected(std::string("Unigram vocab missing"));
  // Starts at zero, so the unknown score lies at -10 or lower even if every piece scores above
  // zero.
  double min_score = 0;
  for (const auto& entry : *vocab) {
    if (!entry.is_array() || entry.size() != 2)
      return unexpected(std::string("Unigram entry is not [piece, score]"));
    auto piece = entry[0].get<std::string>();
    const double score = entry[1].get<double>();
    min_score = std::min(min_score, score);
    m->longest_chars = std::max(m->longest_chars, utf8_characters(piece).size());
    // For a repeated piece the first index stays in the lookup, while the entry is still added to
    // `pieces` so that later ids keep their positions.
    m->vocab.try_emplace(piece, static_cast<std::int64_t>(m->pieces.size()));
    m->pieces.emplace_back(std::move(piece), score);
  }
  // As sentencepiece: an unknown character costs ten below the rarest piece.
  m->unk_score = min_score - 10.0;
  // A missing or non-integer unk_id leaves the model without an unknown token, and tokenize() then
  // fails on characters that byte tokens cannot cover.
  if (auto u = model.find("unk_id"); u != model.end() && u->is_number_integer()) {
    const auto id = u->get<std::int64_t>();
    if (id < 0 || static_cast<std::size_t>(id) >= m->pieces.size()) {
      return unexpected(std::string("Unigram unk_id outside the vocabulary"));
    }
    m->unk = id;
  }
  m->byte_fallback = model.value("byte_fallback", false);
  return std::unique_ptr<TokenModel>(std::move(m));
}

}  // namespace orvane::infra::models::tok
