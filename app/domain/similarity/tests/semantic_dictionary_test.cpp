// The UCS dictionary: terms from Japanese category and subcategory names,
// their English words (lower case, distinct, at most eight), and a catalogue
// that cannot be read.
#include "domain_similarity/semantic_dictionary.h"

#include <gtest/gtest.h>

namespace orvane::domain::similarity {
namespace {

using Words = std::vector<std::string>;

TEST(SemanticDictionary, TermsAndTheirWords) {
  // The Japanese names are split at "、", and each trimmed part becomes a term of its own. Entries
  // that share a term add to one word list: the second entry's padded " 空気 " lands on the first
  // one's term, and a null subcategory adds no term.
  const auto dict = build_semantic_dictionary(R"({"version":"8.2.1","categories":[
    {"cat_id":"AIRBrst","cat_short":"AIR","category":"AIR","subcategory":"BURST","synonyms":["Blast","Puff","Gust","Whoosh"],
     "category_ja":"空気","subcategory_ja":"破裂、噴出"},
    {"cat_id":"AIRHiss","cat_short":"AIR","category":"AIR","subcategory":"HISS","synonyms":[],
     "category_ja":" 空気 ","subcategory_ja":"シュー、 、"},
    {"cat_id":"X","cat_short":"X","category":"one two three four five six seven","subcategory":"S","synonyms":[],
     "category_ja":"多い","subcategory_ja":null},
    {"cat_id":"Y","cat_short":"Y","category":"eight NINE ten","subcategory":"S","synonyms":[],
     "category_ja":"多い","subcategory_ja":null}]})");
  EXPECT_EQ(dict.terms.at("空気"), (Words{"air"})) << "added once, lower case";
  EXPECT_EQ(dict.terms.at("破裂"), (Words{"burst", "blast", "puff", "gust"})) << "only the first three synonyms";
  EXPECT_EQ(dict.terms.at("噴出"), dict.terms.at("破裂"));
  EXPECT_EQ(dict.terms.at("シュー"), (Words{"hiss"}));
  EXPECT_EQ(dict.terms.count(""), 0u) << "white-space parts are skipped";
  // The first entry supplies seven words and the second offers three more. The limit of eight lets
  // in "eight" and drops "nine" and "ten".
  EXPECT_EQ(dict.terms.at("多い"), (Words{"one", "two", "three", "four", "five", "six", "seven", "eight"}));
  // Length is counted in characters, not bytes: "シュー" is 3 characters but 9 bytes in UTF-8.
  EXPECT_EQ(dict.longest_term_chars, 3u);
}

TEST(SemanticDictionary, UnreadableCatalogueGivesAnEmptyDictionary) {
  // The documents are a cut-off object, an entry lacking most fields, text after the closing brace
  // and a repeated key. The builder has no error result, so callers see a refusal only as no terms
  // and a longest length of 0.
  for (const char* doc : {"{", R"({"categories":[{"category":"A"}]})", R"({"categories":[]} x)",
                          R"({"categories":[{"category":"A","subcategory":"B","category":"C"}]})"}) {
    const auto dict = build_semantic_dictionary(doc);
    EXPECT_TRUE(dict.terms.empty()) << doc;
    EXPECT_EQ(dict.longest_term_chars, 0u) << doc;
  }
}

TEST(SemanticDictionary, TheEmbeddedCatalogue) {
  const auto& dict = semantic_dictionary();
  // Loose bounds let the embedded catalogue change without touching this test, while the loop
  // below holds for every term whatever the contents.
  EXPECT_GT(dict.terms.size(), 100u);
  EXPECT_GT(dict.longest_term_chars, 1u);
  for (const auto& [term, words] : dict.terms) {
    ASSERT_LE(words.size(), kMaxTermWords) << term;
    ASSERT_FALSE(words.empty()) << term;
  }
}

}  // namespace
}  // namespace orvane::domain::similarity
