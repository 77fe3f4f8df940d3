// get tags over the index of a real catalogue: paths, parents, deep counts
// that count a sound once, and libraries being deleted counting nowhere.
#include <gtest/gtest.h>

#include "cli/reply.h"
#include "cli_verbs/tag_listing.h"
#include "sound_update_fixture.h"

namespace orvane::cli_verbs::testing {
namespace {

class TagListingTest : public SoundUpdateTest {
 protected:
  TagListingTest() {
    // rain_01 carries SFX and SFX/Door: one sound for SFX.
    run_lib(q::testing::kFoley, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 1), (1, 2)");
    run_lib(q::testing::kAmbience, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (7, 4)");
    rebuild();
  }
};

TEST_F(TagListingTest, ParentsBeforeChildrenWithDeepCounts) {
  auto listed = tag_listing(*state, {}, false);
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<SortedJson> expected = {
      {{"id", 1}, {"name", "SFX"}, {"path", "SFX"}, {"parent", nullptr}, {"files", 2}},
      {{"id", 2}, {"name", "Door"}, {"path", "SFX/Door"}, {"parent", 1}, {"files", 1}},
      {{"id", 3}, {"name", "Delivery"}, {"path", "Delivery"}, {"parent", nullptr}, {"files", 1}},
      {{"id", 4}, {"name", "Approved"}, {"path", "Delivery/Approved"}, {"parent", 3}, {"files", 1}},
  };
  EXPECT_EQ(*listed, expected);
}

TEST_F(TagListingTest, NestedListsTopLevelTagsOnly) {
  auto nested = tag_listing(*state, {}, true);
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->size(), 2u);
  EXPECT_EQ((*nested)[0]["children"].size(), 1u);
  EXPECT_EQ((*nested)[0]["children"][0]["path"], "SFX/Door");
}

// A level of ten thousand tags under one top-level tag nests into one item
// larger than a reply frame carries; listed flat, as the refusal's hint says,
// every tag is a small item of its own with its path and parent.
TEST_F(TagListingTest, AHugeLevelFitsTheFramesWhenListedFlat) {
  core("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
       "INSERT INTO tags (id, name, parent_id, created_at, sort_order, uuid) "
       "SELECT 100 + i, 'Footstep take ' || i || ' on gravel, close and dry', 1, 0, i, 'big' || i FROM n");
  rebuild();
  auto nested = tag_listing(*state, {}, true);
  ASSERT_TRUE(nested);
  EXPECT_GT(cli::dump_compact((*nested)[0]).size(), cli::kFrameBudget) << "the fixture no longer shows the limit";
  auto flat = tag_listing(*state, {}, false);
  ASSERT_TRUE(flat);
  ASSERT_EQ(flat->size(), 10004u);
  for (const auto& record : *flat) ASSERT_LT(cli::dump_compact(record).size(), 1024u) << record.dump();
  EXPECT_EQ((*flat)[2]["path"], "SFX/Footstep take 1 on gravel, close and dry");
  EXPECT_EQ((*flat)[2]["parent"], 1);
}

TEST_F(TagListingTest, SoundsOfALibraryBeingDeletedCountNowhere) {
  auto listed = tag_listing(*state, {1}, false);
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0]["files"], 0);
  EXPECT_EQ((*listed)[3]["files"], 1);  // Ambience's
}

TEST(TagListing, NoTagsIsAnEmptyList) {
  search_index::SearchIndexState empty;
  auto listed = tag_listing(empty, {}, false);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_TRUE(listed->empty());
}

}  // namespace
}  // namespace orvane::cli_verbs::testing
