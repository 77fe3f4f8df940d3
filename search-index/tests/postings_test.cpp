// The build's trigram pieces against plain definitions: a row's distinct
// trigrams as a set, and each trigram's rows as the ascending ids whose text
// holds it.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "postings.h"
#include "search_index/text.h"
#include "trigram_internal.h"

namespace orvane::search_index {
namespace {

using namespace std::string_literals;

std::set<Trigram> as_set(const std::vector<Trigram>& v) { return {v.begin(), v.end()}; }

TEST(DistinctTrigrams, SameSetAsTheSortedExtractionEachOnce) {
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  std::string long_japanese;
  for (int i = 0; i < 400; ++i) long_japanese += i % 3 ? "雨" : "金属音";
  const std::vector<std::string> texts = {
      "", "ab", "abc", "aaaaaaaa", "abababab", "door\0wood"s, "雨の音", "Éclair éclair",
      "kick snare door wind rain metal glass take2 take10", long_text, long_japanese,
      // Bytes that are no UTF-8 decode to U+FFFD, whose low byte repeats.
      "\xff\xfe\xfd\xfc", std::string(900, 'x') + "yz",
      // Fewer code points than bytes: one or two characters make no trigram.
      "雨", "雨の", "a雨", "雨の音雨の音",
      // Cut or stray continuation bytes between letters, and at the ends.
      "a\xe9\x9bz", "ab\xc3", "\x80\x80" "ab", "\xe9\x9b\xa8\xe9\x9b", "\xf4\x8f\xbf\xbfxyz",
      // Long enough (in bytes, not characters) to be sorted rather than hashed.
      std::string(1100, 'q') + "雨", std::string(400, '\xe9')};
  for (const std::string& text : texts) {
    std::vector<Trigram> got = {7, 8};  // left over from a previous row
    distinct_trigrams(text, got);
    const std::vector<Trigram> sorted = extract_trigrams(text);
    EXPECT_EQ(as_set(got), as_set(sorted)) << text.substr(0, 40);
    EXPECT_EQ(got.size(), sorted.size()) << text.substr(0, 40);
  }
}

TEST(AppendNormalizedFields, EqualsNormalizingTheJoinedTextAfterWhatIsThere) {
  struct Case {
    RowFields fields;
    bool ascii;
  };
  const std::vector<Case> cases = {
      {{"Door_01.WAV", "Wood Door", "", "CLOSE perspective", "Foley", "DOORWood"}, true},
      {{"ÉCLAIR.wav", "Title", "ΣΟΦΟΣ", "Rain 雨", "", "X"}, false},
      {{"", "", "", "", "", ""}, true},
      {{"a", "ＡＢＣ", "z", "ǅ", "İ", "q"}, false},
  };
  for (const Case& c : cases) {
    std::string joined_raw;
    for (int k = 0; k < kTextFieldCount; ++k) {
      joined_raw += c.fields[k];
      if (k + 1 < kTextFieldCount) joined_raw.push_back('\0');
    }
    std::string out = "kept";
    bool ascii = !c.ascii;
    append_normalized_fields(c.fields, out, ascii);
    EXPECT_EQ(out, "kept" + normalize_text(joined_raw)) << joined_raw;
    EXPECT_EQ(ascii, c.ascii) << joined_raw;
    bool joined_ascii = !c.ascii;
    EXPECT_EQ(join_normalized_fields(c.fields, joined_ascii), normalize_text(joined_raw));
    EXPECT_EQ(joined_ascii, c.ascii);
  }
}

TEST(BuildPostings, EachTrigramHoldsTheAscendingIdsOfTheTextsWithIt) {
  // Enough rows for many chunks and a shard table that grows, ids with gaps.
  std::mt19937 rng(5);
  const char* words[] = {"door", "wood", "rain", "metal", "glass", "雨", "金属", "kick", "zq"};
  std::vector<std::uint32_t> ids;
  std::vector<std::string> texts;
  for (std::uint32_t id = 3; ids.size() < 3000; id += 1 + rng() % 4) {
    ids.push_back(id);
    std::string t;
    for (int w = 0; w < 1 + static_cast<int>(rng() % 5); ++w) t += std::string(words[rng() % 9]) + " ";
    t += std::to_string(rng() % 100000);  // many rarer trigrams
    texts.push_back(t);
  }
  const auto built = build_postings(ids, [&](std::size_t i, std::vector<Trigram>& out) {
    distinct_trigrams(texts[i], out);
  });
  std::map<Trigram, std::vector<std::uint32_t>> expected;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (Trigram t : extract_trigrams(texts[i])) expected[t].push_back(ids[i]);
  }
  // Ascending by trigram, as the expected map is: compared in step.
  ASSERT_EQ(built.size(), expected.size());
  auto found = built.begin();
  for (const auto& [t, rows] : expected) {
    ASSERT_EQ(found->first, t);
    std::vector<std::uint32_t> got(found->second.cardinality());
    found->second.toUint32Array(got.data());
    EXPECT_EQ(got, rows) << t;
    ++found;
  }
}

}  // namespace
}  // namespace orvane::search_index
