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
      "\xff\xfe\xfd\xfc", std::string(900, 'x') + "yz"};
  for (const std::string& text : texts) {
    std::vector<Trigram> got = {7, 8};  // left over from a previous row
    distinct_trigrams(text, got);
    const std::vector<Trigram> sorted = extract_trigrams(text);
    EXPECT_EQ(as_set(got), as_set(sorted)) << text.substr(0, 40);
    EXPECT_EQ(got.size(), sorted.size()) << text.substr(0, 40);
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
  ASSERT_EQ(built.size(), expected.size());
  for (const auto& [t, rows] : expected) {
    const auto found = built.find(t);
    ASSERT_NE(found, built.end()) << t;
    std::vector<std::uint32_t> got(found->second.cardinality());
    found->second.toUint32Array(got.data());
    EXPECT_EQ(got, rows) << t;
  }
}

}  // namespace
}  // namespace orvane::search_index
