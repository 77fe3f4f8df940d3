/*
 * Checks the request parsers on small JSON texts and the replies as exact text. Each literal goes
 * through the strict JSON parser first, so a refused case is refused for its shape or its numbers
 * and not for its syntax.
 */
#include "commands_segments/segment_requests.h"

#include <gtest/gtest.h>

namespace orvane::commands::segments {
namespace {

using domain::segments::FailureCode;
using domain::segments::FileKey;
using domain::segments::Side;

// Dereferences the result unchecked, so `text` must be valid JSON.
Json parse(const char* text) { return *domain::search::parse_strict_json(text); }

TEST(SegmentRequests, KeysReadAsObjectsOrPairs) {
  struct Case {
    const char* json;
    bool ok;
    // Written file first: {9, 2} is file 9 of library 2. Refused cases leave it empty, and it is
    // not compared.
    FileKey key;
  } cases[] = {
      {R"({"libraryId": 2, "fileId": 9})", true, {9, 2}},
      {R"({"fileId": -1, "libraryId": 0, "other": true})", true, {-1, 0}},
      {R"([3, 4])", true, {4, 3}},
      {R"({"libraryId": 2})", false, {}},
      {R"([3])", false, {}},
      {R"({"libraryId": -2, "fileId": 1})", false, {}},
      {R"({"libraryId": 1.5, "fileId": 1})", false, {}},
      {R"("x")", false, {}},
  };
  for (const auto& c : cases) {
    auto key = parse_segment_file_key(parse(c.json));
    EXPECT_EQ(static_cast<bool>(key), c.ok) << c.json;
    // A key that parsed against expectation has already failed the check above.
    if (key && c.ok) {
      EXPECT_EQ(*key, c.key) << c.json;
    }
  }
}

TEST(SegmentRequests, SelectAndPrefetchRecords) {
  auto select = parse_segment_select_request(
      parse(R"({"seed": [1, 2], "target": {"libraryId": 3, "fileId": 4}})"));
  ASSERT_TRUE(select);
  EXPECT_EQ(select->seed, (FileKey{2, 1}));
  EXPECT_EQ(select->target, (FileKey{4, 3}));
  EXPECT_FALSE(parse_segment_select_request(parse(R"({"seed": [1, 2]})")));
  EXPECT_FALSE(parse_segment_select_request(parse("null")));

  // The outer array has one element, the seed pair [1, 2]; the targets are left out by position.
  auto bare = parse_segment_prefetch_request(parse(R"([[1, 2]])"));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->targets.empty());
  auto listed =
      parse_segment_prefetch_request(parse(R"({"seed": [1, 2], "targets": [[1, 3], [0, 5]]})"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->targets, (std::vector<FileKey>{{3, 1}, {5, 0}}));
  EXPECT_FALSE(parse_segment_prefetch_request(parse(R"({"seed": [1, 2], "targets": 5})")));
}

TEST(SegmentRequests, RepliesHaveTheirKeysInOrder) {
  domain::segments::SegmentSelectResult ready{{{10, 20}, {0, 5}}, std::nullopt};
  // Comparing the dumped text also fixes the order of the keys, which a comparison of values could
  // miss.
  EXPECT_EQ(
      segment_select_reply(ready).dump(),
      R"({"status":"ready","segments":[{"startFrame":10,"endFrame":20},{"startFrame":0,"endFrame":5}],"failure":null})");
  domain::segments::SegmentSelectResult failed{
      {}, domain::segments::SegmentFailure{FailureCode::Cancelled, Side::Target}};
  EXPECT_EQ(
      segment_select_reply(failed).dump(),
      R"({"status":"failed","segments":[],"failure":{"code":"CANCELLED","subject":"target"}})");
}

}  // namespace
}  // namespace orvane::commands::segments
