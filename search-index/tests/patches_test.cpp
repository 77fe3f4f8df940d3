// The public patch API: ratings and tag links of single sounds edited in the
// live index, never at a row that no longer holds the sound.
#include <gtest/gtest.h>

#include "builder_common.h"
#include "search_index/builder.h"
#include "search_index/format_index.h"
#include "search_index/patches.h"
#include "search_index/search.h"
#include "search_index/tag_index.h"
#include "support/memory_catalogue.h"

namespace orvane::search_index {
namespace {

using testing::MemoryCatalogue;

// Library 1 with sounds 1..3, library 2 with sound 7.
SearchIndexState live_index() {
  MemoryCatalogue cat;
  cat.add_library(1, "u1", "One");
  cat.add_library(2, "u2", "Two");
  // Files are appended in ascending id order, and each library is added before its file list is
  // touched.
  for (std::int64_t i = 1; i <= 3; ++i) cat.libs[1].files.push_back(testing::make_file(i, "f.wav", static_cast<std::uint32_t>(i)));
  cat.libs[2].files.push_back(testing::make_file(7, "g.wav", 7));
  return SearchIndexState(std::move(build_from_catalogue(cat)->data));
}

// Opens its own read access and gives it up on return, so callers get a bare row number that holds
// only until the rows are renumbered. Row 0 is a real row too, so a failed lookup shows up through
// the recorded failure and not through the returned 0.
std::uint32_t row_of(SearchIndexState& index, FileKey key) {
  auto access = index.read();
  auto rows = rows_of_sounds(*access, {key});
  EXPECT_TRUE(rows && (*rows)[0]);
  return rows && (*rows)[0] ? *(*rows)[0] : 0;
}

// The rating column and the rating row sets of one sound agree on `rating`.
void expect_rating(SearchIndexState& index, FileKey key, std::uint8_t rating) {
  // The row is looked up before this function takes its own read access, so the two accesses never
  // overlap.
  const std::uint32_t row = row_of(index, key);
  auto access = index.read();
  auto store = lock_internal(access->parts().column_store);
  auto formats = lock_internal(access->parts().format_index);
  EXPECT_EQ((*store)->rating[row], rating);
  // Looks at the sets of the other ratings as well: after a change to 5 the row must be in the set
  // for 5 and in no other, which catches a row added to its new set but left in the old one.
  for (const auto& [value, set] : (*formats)->by_rating) EXPECT_EQ(set.contains(row), value == rating) << int(value);
}

TEST(IndexPatches, RatingsMoveTheRowBetweenRowSets) {
  SearchIndexState index = live_index();
  // Four entries, two changes: 1:2 comes twice and keeps the 5 of its first entry, and 9:9 has no
  // row.
  auto patched = patch_ratings(index, {{{1, 2}, 5}, {{2, 7}, 3}, {{1, 2}, 1}, {{9, 9}, 4}});
  ASSERT_TRUE(patched);
  EXPECT_EQ(*patched, 2u) << "the first entry of a sound decides; an unknown sound is passed over";
  expect_rating(index, {1, 2}, 5);
  expect_rating(index, {2, 7}, 3);
}

TEST(IndexPatches, ARowThatNoLongerHoldsItsSoundIsPassedOver) {
  SearchIndexState index = live_index();
  const std::uint32_t row1 = row_of(index, {1, 1});
  const std::uint32_t row2 = row_of(index, {1, 2});
  // Sound 1:1 named at the row of 1:2, as after a rebuild moved it.
  auto patched = patch_ratings_at_rows(index, {{row2, {1, 1}}, {row1, {1, 1}}}, 4);
  ASSERT_TRUE(patched);
  // Both entries name 1:1. The one pointing at the row of 1:2 is dropped and the one at its own
  // row is applied, hence 1.
  EXPECT_EQ(*patched, 1u);
  expect_rating(index, {1, 1}, 4);
  auto access = index.read();
  // Without the check of the key against the row, sound 1:2 would have received the 4 meant for
  // 1:1.
  EXPECT_NE((*lock_internal(access->parts().column_store))->rating[row2], 4);
}

TEST(IndexPatches, TagLinksAreSetAndTakenOff) {
  SearchIndexState index = live_index();
  // The catalogue defines no tags, so tag 40 exists in this index through these links alone.
  auto on = patch_tag_links(index, {{{1, 1}, 40, true}, {{2, 7}, 40, true}, {{9, 9}, 40, true}});
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, 2u);
  // Only 1:1 loses the tag; 2:7 must keep it, which the last check of this test relies on.
  auto off = patch_tag_links(index, {{{1, 1}, 40, false}});
  ASSERT_TRUE(off);
  const std::uint32_t row1 = row_of(index, {1, 1});
  const std::uint32_t row7 = row_of(index, {2, 7});
  auto access = index.read();
  auto tags = lock_internal(access->parts().tag_index);
  EXPECT_TRUE((*tags)->tags_of_file(row1).empty());
  EXPECT_EQ((*tags)->tags_of_file(row7), std::vector<std::uint32_t>{40});
}

// Tag 41 under 40; sound 1:1 holds 41 from the start, so the deep-tag cache
// is filled when the index is built.
TEST(IndexPatches, TagCountsOfAParentFollowALinkPatchedOnItsChild) {
  MemoryCatalogue cat;
  cat.add_library(1, "u1", "One");
  for (std::int64_t i = 1; i <= 3; ++i) cat.libs[1].files.push_back(testing::make_file(i, "f.wav", static_cast<std::uint32_t>(i)));
  cat.add_tag(40, "Doors", std::nullopt);
  cat.add_tag(41, "Wood", 40);
  cat.link(1, 1, 41);
  SearchIndexState index(std::move(build_from_catalogue(cat)->data));
  // Takes a fresh read access on each call and releases it before returning, so none is held while
  // the next patch runs.
  auto counts = [&] {
    auto access = index.read();
    auto tags = lock_internal(access->parts().tag_index);
    RowSet every;
    for (std::uint32_t row = 0; row < 3; ++row) every.add(row);
    return tag_counts(**tags, every);
  };
  // No sound is linked to 40 itself; the 1 comes from sound 1:1 through the child 41.
  ASSERT_EQ(counts()[40], 1u);

  ASSERT_TRUE(patch_tag_links(index, {{{1, 2}, 41, true}, {{1, 3}, 41, true}}));
  EXPECT_EQ(counts()[40], 3u) << "the parent counts its child's new links";
  EXPECT_EQ(counts()[41], 3u);
  ASSERT_TRUE(patch_tag_links(index, {{{1, 1}, 41, false}}));
  // Three sounds less 1:1 leaves 2, so a cached set of the parent has to shrink as well as grow.
  EXPECT_EQ(counts()[40], 2u) << "and the links taken off";
}

TEST(IndexPatches, RowsOfSoundsFollowTheKeysOrder) {
  SearchIndexState index = live_index();
  auto access = index.read();
  // The answer has one slot per key, in the order asked: a row, nothing for 9:9, then the first
  // row again. Callers such as row_of can therefore match keys and rows by position.
  auto rows = rows_of_sounds(*access, {{2, 7}, {9, 9}, {2, 7}});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_TRUE((*rows)[0]);
  EXPECT_FALSE((*rows)[1]);
  EXPECT_EQ((*rows)[2], (*rows)[0]);
}

}  // namespace
}  // namespace orvane::search_index
