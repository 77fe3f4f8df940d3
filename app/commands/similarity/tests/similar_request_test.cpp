// The similarity commands' request records: object and array forms, the
// defaults of missing values and the reader's refusals.
#include "commands_similarity/similar_request.h"

#include <gtest/gtest.h>

namespace orvane::commands::similarity {
namespace {

Json parse(std::string_view text) { return Json::parse(text); }

TEST(SimilarRequest, AcceptedForms) {
  auto plain = parse_similar_search_request(parse(R"({"seed":{"libraryId":3,"fileId":17}})"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->seed.library_id, 3u);
  EXPECT_EQ(plain->seed.file_id, 17);
  EXPECT_FALSE(plain->limit);
  EXPECT_FALSE(plain->scope);
  EXPECT_FALSE(plain->format_filters);

  // The outer array gives the fields by position: seed, limit, scope, format filters. The null for
  // libraryIds leaves that member unset, while the empty object in last place still yields a
  // present format_filters.
  auto arrays = parse_similar_search_request(parse(R"([[3,17], 9000, {"libraryIds":null,"tagIds":[4,9],"tagMode":"and"}, {}])"));
  ASSERT_TRUE(arrays) << arrays.error();
  EXPECT_EQ(arrays->seed.file_id, 17);
  EXPECT_EQ(arrays->limit, 9000u);
  ASSERT_TRUE(arrays->scope);
  EXPECT_FALSE(arrays->scope->library_ids);
  EXPECT_EQ(arrays->scope->tag_ids, (std::vector<std::uint32_t>{4, 9}));
  EXPECT_EQ(arrays->scope->tag_mode, "and");
  ASSERT_TRUE(arrays->format_filters);

  // A null in an optional field reads the same as leaving it out, and the unknown key `other` is
  // passed over. Library 0 passes the reader; whether such a seed can be searched is settled
  // later, by the search itself.
  auto nulls = parse_similar_search_request(parse(R"({"seed":[0,5],"limit":null,"scope":null,"formatFilters":null,"other":1})"));
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(nulls->seed.library_id, 0u);
  EXPECT_FALSE(nulls->limit);
}

TEST(SimilarRequest, Refusals) {
  // One broken rule per text: no seed, a negative or fractional limit, a seed array one short or
  // one long, a null for a member of formatFilters (though the whole of it may be null), and a
  // bare string as the request.
  const char* cases[] = {
      R"({"limit":3})",
      R"({"seed":{"libraryId":3,"fileId":17},"limit":-1})",
      R"({"seed":{"libraryId":3,"fileId":17},"limit":2.5})",
      R"({"seed":[3]})",
      R"({"seed":[3,17,1]})",
      R"({"seed":{"libraryId":3,"fileId":17},"formatFilters":{"sampleRateOther":null}})",
      R"({"seed":{"libraryId":3,"fileId":17},"formatFilters":{"formats":null}})",
      R"("seed")",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_similar_search_request(parse(text))) << text;
  auto short_seed = parse_similar_seed(parse("[3]"));
  ASSERT_FALSE(short_seed);
  EXPECT_EQ(short_seed.error(), "invalid length 1, expected struct SimilarSeedDto with 2 elements");
  EXPECT_EQ(parse_similar_search_request(parse(R"({"limit":3})")).error(), "missing field `seed`");
}

TEST(SimilarRequest, FacetKeyLists) {
  // One list may mix both forms of a key, and the keys come out in the order sent.
  auto keys = parse_facet_key_list(parse(R"([{"libraryId":1,"fileId":2},[3,4]])"));
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_EQ(*keys, (std::vector<FacetKey>{{1, 2}, {3, 4}}));
  // An empty list is valid and gives no keys. Null does not count as an empty list, and a single
  // incomplete key refuses the list.
  EXPECT_TRUE(parse_facet_key_list(parse("[]"))->empty());
  EXPECT_FALSE(parse_facet_key_list(parse("null")));
  EXPECT_FALSE(parse_facet_key_list(parse(R"([{"libraryId":1}])")));
}

}  // namespace
}  // namespace orvane::commands::similarity
