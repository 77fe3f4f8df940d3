#include "domain_tags/tag_attachments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tags_fixture.h"

namespace orvane::domain::tags {
namespace {

using ::testing::ElementsAre;
using testing::TagsTest;
using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using Attachments = TagsTest;

TEST_F(Attachments, InsertReportsOnlyNewPairs) {
  add_library_with_files(1, 3);
  add_tag(10, "Rain");
  lib_exec(db(), testing::lib_uuid(1), "INSERT INTO file_tags VALUES (1, 10)");

  auto done = insert_file_tags(db(), 1, {{1, 10}, {2, 10}, {3, 10}, {2, 10}});
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(done->processed, 4u);
  EXPECT_EQ(done->inserted, (std::vector<FileTagPair>{{2, 10}, {3, 10}}));
  EXPECT_THAT(attachments(1), ElementsAre("1:10", "2:10", "3:10"));

  auto empty = insert_file_tags(db(), 1, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->processed, 0u);
  EXPECT_TRUE(empty->inserted.empty());

  auto missing = insert_file_tags(db(), 99, {{1, 10}});
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().library_missing(), nullptr);
  EXPECT_EQ(missing.error().library_missing()->uuid, "99");
}

TEST_F(Attachments, RevertSkipsWhatCanNoLongerBeReversed) {
  add_library_with_files(1, 3);
  add_library_with_files(2, 2);
  add_tag(10, "Rain");
  add_tag(11, "Wind");
  lib_exec(db(), testing::lib_uuid(1), "INSERT INTO file_tags VALUES (1, 10); INSERT INTO file_tags VALUES (2, 11)");
  lib_exec(db(), testing::lib_uuid(2), "INSERT INTO file_tags VALUES (1, 10)");

  const std::vector<TagChange> changes = {
      {1, 1, 10, true, "t10"},    // recorded attach, row present: removed
      {1, 3, 10, true, "t10"},    // recorded attach, row already gone: skipped
      {1, 3, 11, false, "t11"},   // recorded detach: restored
      {1, 9, 11, false, "t11"},   // detach of a file no longer there: skipped
      {1, 3, 12, false, std::nullopt},  // detach of a tag no longer there: skipped
      {1, 2, 11, true, "old"},    // id 11 now names another tag: skipped
      {2, 1, 10, true, std::nullopt},   // no uuid: carried out whatever tag has the id
      {7, 1, 10, true, "t10"},    // library removed: skipped
  };
  auto done = apply_tag_attachments(db(), changes);
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(done->reverted, 3u);
  EXPECT_EQ(done->skipped, 5u);
  EXPECT_EQ(done->applied, (std::vector<TagChange>{changes[0], changes[2], changes[6]}));
  EXPECT_THAT(attachments(1), ElementsAre("2:11", "3:11"));
  EXPECT_TRUE(attachments(2).empty());

  // Reversing what was applied, inverted, gives the state before back.
  std::vector<TagChange> back = done->applied;
  for (auto& c : back) c.attached = !c.attached;
  auto undone = apply_tag_attachments(db(), back);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->reverted, 3u);
  EXPECT_THAT(attachments(1), ElementsAre("1:10", "2:11"));
  EXPECT_THAT(attachments(2), ElementsAre("1:10"));
}

TEST_F(Attachments, UuidLookupLeavesOutMissingAndUnnamedTags) {
  add_tag(10, "Rain");
  core_exec(db(), "INSERT INTO tags (id, name, created_at) VALUES (11, 'NoUuid', 0)");
  auto map = tag_uuid_by_id(db(), {10, 11, 12});
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 1u);
  EXPECT_EQ(map->at(10), "t10");
}

}  // namespace
}  // namespace orvane::domain::tags
