/*
 * Pins down the text rules that search and sorting rest on: normalising, natural order, phrase
 * matching, query parsing and number comparison. Most tests run a table of inputs with the
 * expected result. Two of them also compare two routes to one answer: sort keys against the direct
 * comparison, and the phrase search on stored text against a search of the canonical form. The
 * second pair has to stay in step, so a change to the separators in one route must be made in the
 * other.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search_index/query.h"
#include "search_index/search.h"
#include "search_index/text.h"
#include "search_index/text_cache.h"

namespace orvane::search_index {
namespace {

// Lower-casing depends on position: a capital sigma takes its final form at the end of a word and
// the ordinary form before another letter. An E followed by a combining accent must end as the
// same bytes as the precomposed letter. Full-width letters are lower-cased but not turned into
// ASCII.
TEST(NormalizeText, LowerCaseThenNfcWithoutFolding) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"ascii", "Kick DRUM.WAV", "kick drum.wav"},
      {"precomposed", "\xC3\x89" "clair", "\xC3\xA9" "clair"},
      {"combining accent", "E\xCC\x81" "clair", "\xC3\xA9" "clair"},
      {"final sigma", "ΟΔΟΣ", "οδο" "\xCF\x82"},
      {"inner sigma", "ΟΔΟΣΟ", "οδοσο"},
      {"full width stays", "ＡＢＣ", "ａｂｃ"},
      {"ideographic space stays", "a\u3000B", "a\u3000b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_text(c.in), c.want);
  }
}

// Digit runs compare by value first. Leading zeros count only when everything else ties: "a01c" is
// above "a1b" because of the letters, while "a01b2" is above "a1b02" because the first run that
// differs in zeros decides. Full-width digits, letters and the ideographic space rank equal to
// their ASCII forms, but case still matters. The 22-digit runs exceed 64 bits, so a run cannot be
// compared by reading it into an integer of that size.
TEST(NaturalOrder, ComparesDigitRunsByValue) {
  using O = std::strong_ordering;
  struct Case {
    std::string a;
    std::string b;
    O want;
  };
  const Case cases[] = {
      {"", "", O::equal},
      {"", "a", O::less},
      {"a0", "a", O::greater},
      {"take2", "take10", O::less},
      {"take10", "take100", O::less},
      {"take2", "take02", O::less},
      {"0", "00", O::less},
      {"00", "000", O::less},
      {"a01b2", "a1b02", O::greater},
      {"a01c", "a1b", O::greater},
      {"a01", "a1b", O::less},
      {"File", "file", O::less},
      {"ＦＩＬＥ１０", "FILE10", O::equal},
      {"ＦＩＬＥ１０", "FILE9", O::greater},
      {"a\u3000b", "a b", O::equal},
      {"a1", "aa", O::less},
      {std::string(22, '9'), "1" + std::string(22, '0'), O::less},
      {"\u0661", "\u0662", O::less},
      // Only ASCII and full-width digits are digits: Arabic-Indic ones keep
      // code point order, so two of them never compare as the number ten.
      {"a\u0662", "a\u0661\u0660", O::greater},
      {"take\u0662", "take10", O::greater},
      // Shared leading bytes ending inside a digit run or a character.
      {"take12", "take102", O::less},
      {"x10a", "x1b", O::greater},
      {"same 007", "same 7", O::greater},
      {"ab\uFF10\uFF11", "ab\uFF102", O::less},
      {"a\u3042", "a\u3043", O::less},
      {"door slam 2", "door slam 2", O::equal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(natural_cmp(c.a, c.b), c.want);
    // Comparing 0 with an ordering turns it round: less becomes greater and equal stays equal.
    // Swapping the arguments must give exactly that.
    EXPECT_EQ(natural_cmp(c.b, c.a), 0 <=> (c.want <=> 0)) << "antisymmetric";
  }
}

// Keys ordered as strings must order their texts exactly as natural_cmp
// does, ties included; a key's first bytes must never contradict it.
TEST(NaturalOrder, SortKeysOrderAsNaturalCmp) {
  std::vector<std::string> texts = {
      "", "a", "A", "a0", "a00", "a1", "a01", "a001", "a1b", "a01b", "a1b01", "a01b1", "a10",
      "a9", "aa", "a/", "a:", "a.", "a ", "a\u3000", "take2", "take02", "take10", "take100",
      "take12", "take102", "0", "00", "000", "1", "01", "10", "9", std::string(300, '9'),
      "1" + std::string(300, '0'), "0" + std::string(300, '1'), std::string(300, '1'),
      "ＦＩＬＥ１０", "FILE10", "FILE9", "file9", "ａ１", "a\uFF10\uFF11", "ab\uFF102",
      "\u0661", "a\u0662", "a\u0661\u0660", "雨", "雨1", "雨01", "雨の音", "金属 2", "金属 10",
      "自動車", "\u3042", "\u3043", "\xF0\x9F\x94\x8A boom", "boom \xF0\x9F\x94\x8A",
      std::string("a\0b", 3), std::string("a\0", 2), std::string("a\x01", 2),
      std::string("\x01", 1), std::string(1, '\0'), "a\x02", "\xFF", "\xFF" "a", "a\xC3",
      "a\xC3\xA9", "a\xE9", "\xC0\x80", "door slam 2", "door slam 2.wav", "door slam 02.wav",
      "door slam 10.wav", "Door Slam 2.wav", "v1.2.10", "v1.10.2", "v01.2.10",
  };
  // Texts put together from the same kind of pieces, for pairs no one listed.
  const std::vector<std::string> pieces = {"a", "B", "0", "1", "07", "10", "２", "０", " ",
                                           "雨", "\xFF", "z", "_", "9", "00"};
  // The seed is fixed, so every run tests the same texts and a reported pair of indexes can be
  // looked up again.
  std::uint64_t seed = 12345;
  auto random = [&seed] {
    // Unsigned multiplication wraps by definition, which serves as the generator's modulus. The
    // upper bits are returned because the low bits of such a generator repeat after short periods.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>(seed >> 33);
  };
  for (int i = 0; i < 300; ++i) {
    std::string t;
    // Joins 0 to 5 pieces, so empty and repeated texts can occur and ties are tested too.
    for (std::size_t n = random() % 6; n > 0; --n) t += pieces[random() % pieces.size()];
    texts.push_back(t);
  }
  std::vector<std::string> keys;
  for (const auto& t : texts) {
    // The buffer allows six key bytes per text byte and one more, which leaves room even for the
    // empty text. The function returns the length it wrote, and the key is cut to that.
    std::string key(t.size() * 6 + 1, '\0');  // room for the whole key
    key.resize(natural_sort_key_into(t, key.data(), key.size()));
    keys.push_back(std::move(key));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Goes through all ordered pairs, each text with itself included, so every comparison is
    // checked in both directions.
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const auto want = natural_cmp(texts[i], texts[j]);
      // std::string compares bytes as unsigned values, so bytes such as 0xFF rank above ASCII in
      // the keys.
      ASSERT_EQ(keys[i].compare(keys[j]) <=> 0, want) << i << " " << j;
      for (const std::size_t limit : {std::size_t{1}, std::size_t{4}, std::size_t{8}, std::size_t{16}}) {
        char a[16];
        char b[16];
        const std::string_view ka(a, natural_sort_key_into(texts[i], a, limit));
        const std::string_view kb(b, natural_sort_key_into(texts[j], b, limit));
        // A key written with a limit must be the start of the whole key and not some other short
        // form.
        ASSERT_EQ(ka, std::string_view(keys[i]).substr(0, limit));
        // Equal starts prove nothing, since the difference may lie beyond the limit; a caller must
        // then compare further. Starts that differ must already give the final order.
        if (ka != kb) {
          ASSERT_EQ(ka.compare(kb) <=> 0, want) << i << " " << j << " at " << limit;
        }
      }
    }
  }
}

// Separators at either end vanish and case is kept, because lower-casing is a separate step. Text
// made only of separators becomes empty.
TEST(CanonicalPhrase, SeparatorRunsBecomeOneSpace) {
  EXPECT_EQ(canonical_phrase("__Door-Slam..Heavy_ "), "Door Slam Heavy");
  EXPECT_EQ(canonical_phrase("a/b:c\\d\u3000e"), "a b c d e");
  EXPECT_EQ(canonical_phrase("---"), "");
}

// Read in place, a phrase must find exactly what searching the canonical form finds.
TEST(TrimUnicodeSpace, TakesWhiteSpaceOffBothEndsOnly) {
  // Spaces inside the text stay, as in "Ep 03", while Unicode spaces at the ends go just like
  // ASCII ones. Text that is all white space becomes empty.
  const std::pair<std::string, std::string> cases[] = {
      {" collection:Ep03 ", "collection:Ep03"},
      {"\u3000\tcollection:Ep 03\u00A0\n", "collection:Ep 03"},
      {"Caf\u00E9", "Caf\u00E9"},
      {" \u2003 ", ""},
      {"", ""},
      // Nothing to trim: the bytes as they are, an invalid one included.
      {"\xFF name \xFF", "\xFF name \xFF"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(trim_unicode_space(text), want) << text;
}

// Whether a search for the phrase keeps a row whose file name is `text`, as
// a query's candidate check decides it.
bool row_keeps_phrase(std::string_view text, std::string_view needle) {
  // Builds a cache of one row by hand. The text is the first field, and the zero bytes after it
  // make the remaining fields empty.
  TextCache cache;
  cache.arena = std::string(text) + std::string(kTextFieldCount - 1, '\0');
  // The two offsets are the start and the end of the single row.
  cache.offsets = {0, static_cast<std::uint32_t>(cache.arena.size())};
  // Row 0 is offered as the only candidate, so whether it is still in the result tells whether the
  // phrase held.
  RowSet row;
  row.add(0);
  const std::vector<QueryTerm> terms = {QueryTerm{std::string(needle), false, true, false}};
  return verify_terms(row, cache, terms, std::nullopt).contains(0);
}

// The needle must be in canonical form already, with single spaces between its words. Each case is
// checked by both routes, so a wrong expectation in the table shows up as well.
TEST(CanonicalPhrase, InPlaceSearchAgreesWithTheCanonicalForm) {
  struct Case {
    std::string_view text;
    std::string_view needle;
    bool want;
  };
  using namespace std::string_view_literals;
  // The entry with an embedded zero byte needs the sv suffix, since a plain literal converted to a
  // string_view would end at that byte.
  const Case cases[] = {
      {"door__slam", "door slam", true},
      {"door slam", "door slam", true},
      {"xdoor-slamy", "door slam", true},     // words may run on at both ends
      {"doorslam", "door slam", false},       // the space needs a separator
      {"door-x slam", "door slam", false},
      {"door　.　slam", "door slam", true},  // a run of mixed separators
      {"door door slam", "door slam", true},  // the first occurrence fails, the second holds
      {"door", "door slam", false},           // text ends inside the needle
      {"door-", "door slam", false},
      {"-by-", "by", true},
      {"goodbye", "by", true},
      {"b-y", "by", false},
      {"anything", "", true},
      {"", "", true},
      {"", "a", false},
      {"café crème", "é cr", true},
      // Separators told byte by byte, and words compared up to the text's end.
      {"door\tslam", "door slam", true},
      {"door\u00a0slam", "door slam", true},   // a separator above ASCII
      {"door\u3000-slam", "door slam", true},
      {"door\u00e9slam", "door slam", false},  // a letter above ASCII
      {"door\xffslam", "door slam", false},    // a byte that is no character
      {"door\0slam"sv, "door slam", false},     // NUL parts two fields, it is no separator
      {"door sla", "door slam", false},
      {"door slab door slam", "door slam", true},
      {"close up close-up shot", "close up shot", true},
      {"close up close-up", "close up shot", false},
      {"doordoor slam", "door slam", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.needle));
    EXPECT_EQ(row_keeps_phrase(c.text, c.needle), c.want);
    EXPECT_EQ(canonical_phrase(c.text).find(c.needle) != std::string::npos, c.want)
        << "the table agrees with the canonical form";
  }
}

// The flags come in the order negated, phrase, wildcard, so `true` in second place below means
// negated and in third place a phrase.
QueryTerm term(std::string text, bool negated = false, bool phrase = false, bool wildcard = false) {
  return QueryTerm{std::move(text), negated, phrase, wildcard};
}

// Outer braces list the alternatives split by OR, inner braces the terms that must hold together.
// Keywords with nothing to act on leave no trace: "AND OR NOT OR" gives no group, and the NOT in
// "kick NOT" is dropped. A quote ends the word before it, so a"b c"d is three terms.
TEST(QueryParser, GroupsTermsAndKeywords) {
  struct Case {
    const char* name;
    std::string text;
    QueryGroups want;
  };
  // A quoted term containing an asterisk carries both the phrase and the wildcard flag, so code
  // using the terms must expect the two together.
  const Case cases[] = {
      {"empty", "", {}},
      {"spaces", "   ", {}},
      {"keywords only", "AND OR NOT OR", {}},
      {"and", "kick snare", {{term("kick"), term("snare")}}},
      {"or", "kick OR snare", {{term("kick")}, {term("snare")}}},
      {"lower-case or is a word", "kick or snare", {{term("kick"), term("or"), term("snare")}}},
      {"leading or", "OR kick", {{term("kick")}}},
      {"minus", "-kick", {{term("kick", true)}}},
      {"not", "NOT kick", {{term("kick", true)}}},
      {"not minus", "NOT -kick", {{term("kick", true)}}},
      {"lone minus", "-", {{term("-")}}},
      {"curly phrase", "\u201CDoor Slam\u201D", {{term("door slam", false, true)}}},
      {"straight phrase", "\"Door Slam\"", {{term("door slam", false, true)}}},
      {"mixed quotes", "\"Door Slam\u201D", {{term("door slam", false, true)}}},
      {"unclosed", "\"door slam", {{term("door slam", false, true)}}},
      {"glued", "a\"b c\"d", {{term("a"), term("b c", false, true), term("d")}}},
      {"wildcard", "kic*", {{term("kic*", false, false, true)}}},
      {"wildcard phrase", "\"ki*k\"", {{term("ki*k", false, true, true)}}},
      {"ideographic space", "a\u3000b", {{term("a"), term("b")}}},
      {"full width", "ＡＢ", {{term("ａｂ")}}},
      {"quoted keyword", "\"OR\"", {{term("or", false, true)}}},
      {"trailing not", "kick NOT", {{term("kick")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokenize_query(c.text), c.want);
  }
}

// Between includes both of its bounds. In with an empty list accepts no value and NotIn with an
// empty list accepts the value tested. Le and Lt differ only at the bound itself, which is why 5
// is tested against 5.
TEST(CompareOp, EvaluatesEveryOperator) {
  EXPECT_TRUE(compare_op_eval({CompareKind::Between, 1, 3, {}}, 1));
  EXPECT_TRUE(compare_op_eval({CompareKind::Between, 1, 3, {}}, 3));
  EXPECT_FALSE(compare_op_eval({CompareKind::Between, 1, 3, {}}, 4));
  EXPECT_FALSE(compare_op_eval({CompareKind::In, 0, 0, {}}, 1));
  EXPECT_TRUE(compare_op_eval({CompareKind::NotIn, 0, 0, {}}, 1));
  EXPECT_TRUE(compare_op_eval({CompareKind::In, 0, 0, {4, 5}}, 5));
  EXPECT_TRUE(compare_op_eval({CompareKind::Le, 5, 0, {}}, 5));
  EXPECT_FALSE(compare_op_eval({CompareKind::Lt, 5, 0, {}}, 5));
}

}  // namespace
}  // namespace orvane::search_index
