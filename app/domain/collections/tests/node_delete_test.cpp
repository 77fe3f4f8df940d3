/*
 * Checks that deleting a tag can be undone: a tombstone captured before the removal is later
 * handed to the restore, which brings back name, place, children and file links. The order
 * matters, since capture has to read the tag while its row still exists, and the renames made by
 * the removal are added to the tombstone afterwards. Other tests build tombstones by hand to reach
 * name clashes, held ids and folders. Tag ids may change on the way, so snapshots before and after
 * are compared by uuid. The codec test covers the hex text in which a tombstone keeps its file
 * ids.
 */
#include "domain_collections/node_delete.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain_collections/collections.h"
#include "domain_tags/tag_tree.h"
#include "tags_fixture.h"

namespace orvane::domain::collections {
namespace {

using ::testing::ElementsAre;
using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
namespace dbw = infra::database::db;

// Compares trees by uuids, since a restored tag comes back under a new id.
class NodeDelete : public tags::testing::TagsTest {
 protected:
  // Gives one line per tag, such as "t3:Kick@t2#0" for uuid, name, parent uuid and sort order. The
  // left join keeps top-level tags in the list, with "-" as their parent, and ordering by uuid
  // makes two snapshots comparable even when a row was inserted again.
  std::vector<std::string> tree_by_uuid() {
    std::vector<std::string> out;
    dbw::with_core(db(), [&](Connection& c) {
      auto stmt = c.prepare(
          "SELECT t.uuid, t.name, COALESCE(p.uuid, '-'), t.sort_order FROM tags t "
          "LEFT JOIN tags p ON p.id = t.parent_id ORDER BY t.uuid");
      while (*stmt->step()) {
        out.push_back(*stmt->get_text(0) + ":" + *stmt->get_text(1) + "@" + *stmt->get_text(2) +
                      "#" + std::to_string(*stmt->get_i64(3)));
      }
    });
    return out;
  }
  // Gives "file:tag uuid" for each tagged file of one library, so "1:t2" means file 1 carries t2.
  // The links live in the library's own database and the tags in the core one, hence the join
  // across "lib."; a link whose tag row is gone drops out of the list.
  std::vector<std::string> links_by_uuid(int library) {
    std::vector<std::string> out;
    // The return type is spelled out because "return {}" below gives the compiler nothing to
    // deduce it from.
    auto read = dbw::with_library(db(), lib_uuid(library), [&](Connection& c)
                                                               -> Result<void, infra::database::DbError> {
      auto stmt = c.prepare(
          "SELECT f.file_id, t.uuid FROM lib.file_tags f JOIN tags t ON t.id = f.tag_id ORDER BY 1, 2");
      while (*stmt->step()) out.push_back(std::to_string(*stmt->get_i64(0)) + ":" + *stmt->get_text(1));
      return {};
    });
    // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a function
    // that returns a vector.
    EXPECT_TRUE(read);
    return out;
  }
};
TEST(FileIdCodec, DeltaVarintsInHex) {
  // Each id is stored as its distance from the one before: 5, 1, 294. 294 needs two bytes, low
  // seven bits first: 294 & 127 is 0x26, with the continuation bit a6, then 294 >> 7 is 02.
  EXPECT_EQ(pack_file_ids({5, 6, 300}), "0501a602");
  // Damaged text never raises an error: decoding keeps the ids completed before the damage. In
  // "05a6" the byte a6 announces a further byte that does not come, so only 5 is left.
  const std::pair<const char*, std::vector<std::uint32_t>> cases[] = {
      {"0501a602", {5, 6, 300}},
      {"0501a6020", {5, 6, 300}},   // an odd last character is ignored
      {"zz0501", {}},                // a leading pair that is not hex yields nothing
      {"05a6", {5}},                 // an unfinished number is dropped
      {"0501ZZ02", {5, 6}},          // decoding stops at the first bad pair
      {"ffffffffff01", {}},          // a number running past 35 bits stops decoding
  };
  for (const auto& [text, ids] : cases) EXPECT_EQ(unpack_file_ids(text), ids) << text;
  // The steps between these ids are 0, 1, 126, 1, 16256 and 4294950911, so the round trip covers a
  // zero step, one-byte and two-byte steps and one that needs all five bytes.
  std::vector<std::uint32_t> wide = {0, 1, 127, 128, 16384, 4294967295u};
  EXPECT_EQ(unpack_file_ids(pack_file_ids(wide)), wide);
}

// Runs the whole cycle on a tag in the middle of the tree, with a parent, two children, a sibling
// whose name clashes with a child's, and links to two files.
TEST_F(NodeDelete, DeletionAndRestoreGiveTheTreeBackAsItWas) {
  add_library_with_files(1, 3);
  add_tag(1, "Parent");
  add_tag(2, "Drums", "1", 0);
  add_tag(3, "Kick", "2", 0);
  add_tag(4, "snare", "2", 1);
  add_tag(5, "Snare", "1", 1);
  // The pairs are file id and tag id: files 1 and 3 carry Drums, file 2 carries Kick. Kick's link
  // has to come through untouched.
  lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags VALUES (1, 2); INSERT INTO file_tags VALUES (3, 2); INSERT INTO file_tags VALUES (2, 3)");
  const auto rows_before = tree_by_uuid();
  const auto links_before = links_by_uuid(1);

  auto captured = capture_tag_tombstone(db(), 2, "t2");
  ASSERT_TRUE(captured) << captured.error().display();
  ASSERT_TRUE(*captured);
  TagTombstone tomb = **captured;
  EXPECT_EQ(tomb.parent_uuid, "t1");
  EXPECT_THAT(tomb.child_tag_uuids, ElementsAre("t3", "t4"));
  // "0102" stands for files 1 and 3: first id 1, then a step of 2.
  EXPECT_EQ(tomb.attachments, (std::vector<std::pair<std::string, std::string>>{{lib_uuid(1), "0102"}}));

  auto renamed = tags::remove_tag_keep_children(db(), 2);
  ASSERT_TRUE(renamed);
  ASSERT_EQ(renamed->size(), 1u);
  // The children move up to "Parent", where "Snare" already sits. Names clash regardless of case,
  // so "snare" gets a number.
  EXPECT_EQ(renamed->front().second, "snare (1)");
  // The capture ran before the removal and cannot know this rename. Without the entry the restore
  // could not tell that "snare (1)" has to become "snare" again.
  tomb.renamed.push_back({"t4", "snare", "snare (1)"});

  auto restored = restore_tag_tombstone(db(), tomb);
  ASSERT_TRUE(restored) << restored.error().display();
  ASSERT_TRUE(*restored);
  EXPECT_EQ((*restored)->name, "Drums");
  EXPECT_EQ((*restored)->reattached, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {1, 3}}));
  EXPECT_EQ(tree_by_uuid(), rows_before);
  EXPECT_EQ(links_by_uuid(1), links_before);

  // The uuid is back in the tree by now, so the restore succeeds with an empty answer instead of
  // adding a second tag.
  auto again = restore_tag_tombstone(db(), tomb);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again) << "a second restore of the same deletion changes nothing";
}

// "Drums" clashes with "drums" and "Drums (1)" is taken, so 2 is the first free number. Tag t4 now
// sits under "Other" and not where the removal had left it, so it keeps both its parent and its
// changed name, although the tombstone lists it as child and as renamed.
TEST_F(NodeDelete, RestoredTagNamesAvoidClashesAndChildrenMovedByHandStay) {
  add_tag(1, "drums", "NULL", 0);
  add_tag(2, "Drums (1)", "NULL", 1);
  add_tag(3, "Other", "NULL", 2);
  add_tag(4, "Loop (1)", "3");  // was a child of the deleted tag, moved by hand since
  TagTombstone tomb{"gone", "Drums", std::nullopt, std::nullopt, 3, 0, {"t4"}, {},
                    {{"t4", "Loop", "Loop (1)"}}, std::nullopt, {}};
  auto restored = restore_tag_tombstone(db(), tomb);
  ASSERT_TRUE(restored);
  EXPECT_EQ((*restored)->name, "Drums (2)");
  EXPECT_THAT(tag_rows(), ElementsAre("drums@0#0", "Drums (1)@0#1", "Other@0#2", "Loop (1)@3#0",
                                      "Drums (2)@0#3"));
}

// A number already in the name is part of the name: a clashing "Drums (1)" becomes "Drums (1)
// (1)", not "Drums (2)". Once the numbers up to 999 are taken, the suffix is "(restored)".
TEST_F(NodeDelete, ARestoredTagNumbersItsWholeNameAndFallsBackToRestored) {
  struct Case {
    std::string name;
    std::string siblings;  // VALUES of (name) already at the top level
    std::string expected;
  };
  // Every candidate up to "Drums (1) (999)" taken by one recursive insert.
  const std::string all_numbers =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
      "SELECT CASE i WHEN 0 THEN 'Drums (1)' ELSE 'Drums (1) (' || i || ')' END AS column1 FROM n";
  const Case cases[] = {
      {"Drums", "VALUES ('Other')", "Drums"},
      {"Drums (1)", "VALUES ('Drums (1)')", "Drums (1) (1)"},
      {"Drums (1)", "VALUES ('drums (1)'), ('Drums (1) (1)'), ('Drums (2)')", "Drums (1) (2)"},
      {"Drums (1)", all_numbers, "Drums (1) (restored)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " beside " + c.siblings.substr(0, 40));
    core_exec(db(), "DELETE FROM tags");
    // SQLite calls the first column of a bare VALUES list column1; the recursive query uses the
    // same alias so that both kinds of siblings fit this insert.
    core_exec(db(), "INSERT INTO tags (name, parent_id, sort_order, created_at) SELECT column1, NULL, 0, 0 FROM (" +
                        c.siblings + ")");
    TagTombstone tomb{"gone", c.name, std::nullopt, std::nullopt, 0, 0, {}, {}, {}, std::nullopt, {}};
    auto restored = restore_tag_tombstone(db(), tomb);
    ASSERT_TRUE(restored) << restored.error().display();
    ASSERT_TRUE(*restored);
    EXPECT_EQ((*restored)->name, c.expected);
  }
}

// "SFX" clashes with "sfx" and comes back as "SFX (1)". The folder "child" and the list "l1" sit
// at the top level beforehand and have to end up inside it.
TEST_F(NodeDelete, FolderRestoreBringsChildrenBackAndNumbersAClashingName) {
  core_exec(db(), "INSERT INTO list_folders (id, uuid, name, sort_order, created_at) VALUES "
                  "(1, 'top', 'Top', 0, 0), (2, 'new', 'sfx', 1, 0), (3, 'child', 'Child', 2, 0)");
  core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, sort_order, created_at, updated_at) VALUES "
                  "(1, 'l1', 'collection', 'Hits', 0, 0, 0)");
  FolderTombstone tomb{"gone", "SFX", std::nullopt, std::nullopt, 0, 0, {"child"}, {"l1"}, {}, std::nullopt};
  auto restored = restore_folder_tombstone(db(), FolderTree::Collection, tomb);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(*restored, "SFX (1)");
  auto again = restore_folder_tombstone(db(), FolderTree::Collection, tomb);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  dbw::with_core(db(), [&](Connection& c) {
    auto stmt = c.prepare("SELECT name, COALESCE(parent_folder_id, 0), sort_order FROM list_folders ORDER BY id");
    std::vector<std::string> rows;
    while (*stmt->step()) {
      rows.push_back(*stmt->get_text(0) + "@" + std::to_string(*stmt->get_i64(1)) + "#" +
                     std::to_string(*stmt->get_i64(2)));
    }
    // The restored folder gets id 4 and takes position 0 again, which pushes Top to 1 and sfx to
    // 2. Child moves under folder 4 and is numbered from 0 there.
    EXPECT_THAT(rows, ElementsAre("Top@0#1", "sfx@0#2", "Child@4#0", "SFX (1)@0#0"));
    auto list = c.prepare("SELECT parent_folder_id FROM lists WHERE id = 1");
    ASSERT_TRUE(*list->step());
    EXPECT_EQ(*list->get_i64(0), 4);
  });
}

}  // namespace
}  // namespace orvane::domain::collections

namespace orvane::domain::collections {
namespace {

// A restored tag takes its old id when no tag holds it; when one does (a
// catalogue from before tag ids were kept), it takes a new one and the smart
// rules that named the old id name the new one.
TEST_F(NodeDelete, ARestoredTagTakesItsOldIdOrTheRulesFollowItsNewOne) {
  struct Case {
    const char* name;
    bool old_id_held;
    std::int64_t want_id;
    const char* want_rule;
  };
  // With 7 held by "Holder" and 8 by "Other", the new tag gets 9, the next id after the highest.
  const Case cases[] = {
      {"old id free", false, 7, R"({"tagIds":[7],"version":2})"},
      {"old id held", true, 9, R"({"tagIds":[9],"version":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases insert the same list and tag ids, so the rows of the case before have to go
    // first.
    core_exec(db(), "DELETE FROM lists; DELETE FROM tags");
    add_tag(8, "Other");
    if (c.old_id_held) add_tag(7, "Holder");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) VALUES "
                    "(1, 's1', 'smart', 'ByWet', '{\"tagIds\":[7],\"version\":2}', 0, 0)");
    TagTombstone tomb{"wet", "Wet", std::nullopt, std::nullopt, 0, 0, {}, {}, {}, std::nullopt, {}};
    // The old id is what the restore looks for in the smart rules; the tombstones built by hand in
    // the other tests leave it unset.
    tomb.id = 7;
    auto restored = restore_tag_tombstone(db(), tomb);
    ASSERT_TRUE(restored) << restored.error().display();
    ASSERT_TRUE(*restored);
    EXPECT_EQ((*restored)->new_tag_id, c.want_id);
    // Reads the row itself, so that the reported id and the stored one are both checked.
    EXPECT_EQ(infra::database::testing::core_i64(db(), "SELECT id FROM tags WHERE uuid = 'wet'"), c.want_id);
    dbw::with_core(db(), [&](Connection& conn) {
      auto stmt = conn.prepare("SELECT query FROM lists WHERE id = 1");
      ASSERT_TRUE(*stmt->step());
      EXPECT_EQ(*stmt->get_text(0), c.want_rule);
    });
  }
}

}  // namespace
}  // namespace orvane::domain::collections
