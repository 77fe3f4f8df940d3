/*
 * Builds a lookup from the `category_ja` and `subcategory_ja` names of a JSON document to lists of
 * lower-cased words. The document is first read completely into plain entries, and one malformed
 * entry rejects all of it. Names are then trimmed, subcategory names are also split at commas, and
 * each resulting term collects words up to a fixed limit. The shared dictionary is built on first
 * use and not changed afterwards.
 */
#include "domain_similarity/semantic_dictionary.h"

#include <algorithm>

#include "base/logging.h"
#include "base/strict_json.h"
#include "base/unicode.h"
#include "database/ucs_catalog.h"

namespace orvane::domain::similarity {
namespace {

using logging::Level;
constexpr std::string_view kLog = "orvane::domain::semantic";

// One code point of valid UTF-8 at `at`: its value and length.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return {c, 1};
  const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  // Keeps the payload bits of the lead byte. For E3 81 82, n is 3 and the mask is 0x0F, leaving 3;
  // the loop then gives 0xC1 and finally 0x3042.
  char32_t v = c & (0xFF >> (n + 1));
  for (std::size_t i = 1; i < n && at + i < s.size(); ++i) v = (v << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  // The length is cut at the end of the string, so a sequence that breaks off there cannot carry a
  // caller past it.
  return {v, std::min(n, s.size() - at)};
}

// Unicode White_Space.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty pieces are kept: two spaces between words yield an empty string in the middle, and empty
// input yields one empty string. Callers skip them.
std::vector<std::string> split(std::string_view s, bool (*separator)(char32_t)) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < s.size();) {
    auto [c, n] = decode(s, i);
    if (separator(c)) {
      out.push_back(std::move(current));
      // Gives the moved-from string a known empty state before it is used again.
      current.clear();
    } else {
      current.append(s.substr(i, n));
    }
    i += n;
  }
  out.push_back(std::move(current));
  return out;
}

std::string trim(std::string_view s) {
  std::size_t begin = 0, end = s.size();
  while (begin < end) {
    auto [c, n] = decode(s, begin);
    if (!is_space(c)) break;
    begin += n;
  }
  while (end > begin) {
    // Going backwards, bytes of the form 10xxxxxx are continuations, so the start moves left until
    // it meets the byte that begins the code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_space(decode(s, start).first)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

// Counts characters, not bytes: a kana takes three bytes in UTF-8 but counts as one.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += decode(s, i).second) ++n;
  return n;
}

// Adds the words of `text`; false once the term is full.
bool add_words(std::vector<std::string>& list, std::string_view text) {
  for (const auto& word : split(text, is_space)) {
    if (word.empty()) continue;
    if (list.size() >= kMaxTermWords) return false;
    std::string lower = to_lower(word);
    // Compared after lower-casing, so words differing only in case take one place; the first
    // occurrence fixes the order.
    if (std::find(list.begin(), list.end(), lower) == list.end()) list.push_back(std::move(lower));
  }
  // Also false when the last word exactly filled the list, which lets callers stop without another
  // attempt.
  return list.size() < kMaxTermWords;
}

// The ASCII comma, the full-width comma and the ideographic comma.
bool is_name_separator(char32_t c) { return c == U',' || c == U'，' || c == U'、'; }

struct Entry {
  std::string category, subcategory;
  std::vector<std::string> synonyms;
  std::optional<std::string> category_ja, subcategory_ja;
};

// Returns every entry or an error for the first problem found; there is no partial result.
Result<std::vector<Entry>, std::string> read_entries(std::string_view document) {
  auto doc = json::parse_strict(document);
  ORVANE_TRY(doc);
  if (!doc->is_object() || !doc->contains("categories") || !(*doc)["categories"].is_array()) {
    return unexpected(std::string("missing field `categories`"));
  }
  std::vector<Entry> out;
  for (const auto& e : (*doc)["categories"]) {
    if (!e.is_object()) return unexpected(std::string("invalid type, expected struct SemanticEntry"));
    Entry entry;
    for (const char* key : {"category", "subcategory"}) {
      if (!e.contains(key)) return unexpected(std::string("missing field `") + key + "`");
      if (!e[key].is_string()) return unexpected(std::string("invalid type for `") + key + "`, expected a string");
    }
    entry.category = e["category"].get<std::string>();
    entry.subcategory = e["subcategory"].get<std::string>();
    if (e.contains("synonyms")) {
      if (!e["synonyms"].is_array()) return unexpected(std::string("invalid type for `synonyms`, expected a sequence"));
      for (const auto& s : e["synonyms"]) {
        if (!s.is_string()) return unexpected(std::string("invalid type in `synonyms`, expected a string"));
        entry.synonyms.push_back(s.get<std::string>());
      }
    }
    for (auto [key, slot] : {std::pair{"category_ja", &entry.category_ja}, std::pair{"subcategory_ja", &entry.subcategory_ja}}) {
      // A missing key and an explicit null both leave the name unset; another non-string value is
      // an error.
      if (!e.contains(key) || e[key].is_null()) continue;
      if (!e[key].is_string()) return unexpected(std::string("invalid type for `") + key + "`, expected a string");
      *slot = e[key].get<std::string>();
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

// A document that cannot be parsed is logged and gives an empty dictionary, so callers receive no
// error.
SemanticDictionary build_semantic_dictionary(std::string_view document) {
  SemanticDictionary dict;
  auto entries = read_entries(document);
  if (!entries) {
    logging::record(Level::Error, kLog, "UCS 意味辞書 (ucs-v8.2.json) のパースに失敗: " + entries.error());
    return dict;
  }
  for (const auto& e : *entries) {
    if (e.category_ja) {
      const std::string term = trim(*e.category_ja);
      // Indexing creates the list or continues an existing one, so entries sharing a name pool
      // their words under the same limit.
      if (!term.empty()) add_words(dict.terms[term], e.category);
    }
    if (e.subcategory_ja) {
      for (const auto& part : split(*e.subcategory_ja, is_name_separator)) {
        const std::string term = trim(part);
        if (term.empty()) continue;
        auto& list = dict.terms[term];
        // Subcategory words go in first and so win when space is short; a full list skips the
        // synonyms, of which at most the first three are used.
        if (!add_words(list, e.subcategory)) continue;
        for (std::size_t s = 0; s < std::min<std::size_t>(3, e.synonyms.size()); ++s) {
          if (!add_words(list, e.synonyms[s])) break;
        }
      }
    }
  }
  for (const auto& [term, words] : dict.terms) dict.longest_term_chars = std::max(dict.longest_term_chars, code_points(term));
  return dict;
}

const SemanticDictionary& semantic_dictionary() {
  // Initialised once, even when several threads arrive together; later calls return the same
  // object.
  static const SemanticDictionary dict = build_semantic_dictionary(infra::database::embedded_ucs_document());
  return dict;
}

}  // namespace orvane::domain::similarity
