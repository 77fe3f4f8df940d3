#pragma once
// The Japanese names of the UCS catalogue's categories and subcategories,
// each mapped to a few lower-case English words (its English names and first
// synonyms): the fallback that turns a Japanese query into English words for
// the text model when the translation model is missing or fails.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::domain::similarity {

inline constexpr std::size_t kMaxTermWords = 8;

struct SemanticDictionary {
  std::unordered_map<std::string, std::vector<std::string>> terms;  // at most 8 words each
  std::size_t longest_term_chars = 0;  // in code points; 0: nothing to look up
};

// Builds the dictionary from a catalogue document; a document that cannot be
// read gives the empty dictionary and one error line. Pure apart from the log.
SemanticDictionary build_semantic_dictionary(std::string_view document);

// The dictionary of the embedded catalogue, built on first use. Any thread.
const SemanticDictionary& semantic_dictionary();

}  // namespace orvane::domain::similarity
