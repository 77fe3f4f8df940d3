// The translation rules without a model: greedy decoding over known logits
// (ties, repeated trigrams, the end token, the 64-token cap) and the
// dictionary fallback.
#include "domain_similarity/query_translation.h"

#include <gtest/gtest.h>

namespace orvane::domain::similarity {
namespace {

using Ids = std::vector<std::int64_t>;

TEST(GreedyDecode, LargestLogitLowestIdOnATieAndTheEndToken) {
  // Step 0 prefers 5, step 1 a tie of 7 and 3 (3 wins), step 2 the end token.
  auto tie = [](const Ids& ids) -> Result<std::vector<float>, std::string> {
    std::vector<float> row(10, 0.0f);
    if (ids.size() == 1) row[5] = 1;
    if (ids.size() == 2) row[7] = row[3] = 2;
    if (ids.size() == 3) row[0] = 3;
    return row;
  };
  auto out = greedy_decode(tie);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, (Ids{5, 3}));
}

TEST(GreedyDecode, NoTrigramRepeatsAndAtMost64Tokens) {
  // Prefers lower ids (1 first), never the end token: only the trigram rule
  // moves it on, and only the cap stops it.
  auto loop = [](const Ids&) -> Result<std::vector<float>, std::string> {
    std::vector<float> row(1000);
    for (std::size_t id = 1; id < row.size(); ++id) row[id] = 1000.0f - static_cast<float>(id);
    row[0] = -1e9f;
    return row;
  };
  auto out = greedy_decode(loop);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), kMaxDecodedTokens);
  // start,1,1,1 is allowed (the pair (1,1) was not seen before); the next 1
  // would repeat the trigram (1,1,1).
  EXPECT_EQ((Ids{out->begin(), out->begin() + 4}), (Ids{1, 1, 1, 2}));
  for (std::size_t i = 2; i < out->size(); ++i) {
    for (std::size_t j = 2; j < i; ++j) {
      ASSERT_FALSE((*out)[j - 2] == (*out)[i - 2] && (*out)[j - 1] == (*out)[i - 1] && (*out)[j] == (*out)[i])
          << "trigram at " << i << " repeats " << j;
    }
  }
  auto failing = [](const Ids&) -> Result<std::vector<float>, std::string> { return unexpected(std::string("boom")); };
  EXPECT_EQ(greedy_decode(failing).error(), "boom");
}

TEST(DictionaryTranslate, LongestNamesReplacedOthersKept) {
  SemanticDictionary dict;
  dict.terms["ドア"] = {"door"};
  dict.terms["ドアノブ"] = {"doorknob", "handle"};
  dict.terms["雨"] = {"rain"};
  dict.longest_term_chars = 4;
  EXPECT_EQ(dictionary_translate("ドアノブを回す", dict), "doorknob handle を回す");
  EXPECT_EQ(dictionary_translate("強い雨　ドア", dict), "強い rain door");
  EXPECT_EQ(dictionary_translate("door slam", dict), "door slam") << "ASCII stays";
  EXPECT_EQ(dictionary_translate("雨", SemanticDictionary{}), "雨") << "empty dictionary";
}

}  // namespace
}  // namespace orvane::domain::similarity
