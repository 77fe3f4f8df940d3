// get tags over the index of a real catalogue: paths, parents, deep counts
// that count a sound once, and libraries being deleted counting nowhere.
#include <gtest/gtest.h>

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
