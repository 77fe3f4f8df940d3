// Throwing the whole tag tree away, whole or stopped part way.
#include <gtest/gtest.h>

#include "domain_mutation/tag_clearing.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mutation_fixture.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::core_exec;
using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
using testing::MutationTest;
using testing::RecordingAnnouncer;

// Clears the tag tree with triggers that make a chosen table fail, then compares three views of
// what is left: the links in each library, the tags table and the live index. Each view is
// rendered as text or a list, so a whole case fits in one table row.
class TagTreeClearing : public MutationTest {
 protected:
  // The seeded tags A, B and A1 with links in both libraries, and the live
  // index built from them.
  void seed() {
    // seed() runs again for every case, so it empties the tables first; the fixed tag ids would
    // otherwise collide with rows a failed clearing left behind.
    core_exec(db(), "DELETE FROM tags");
    core_exec(db(), "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES "
                    "(1, 'A', NULL, 0, 0, 't1'), (2, 'B', NULL, 1, 0, 't2'), (3, 'A1', 1, 0, 0, 't3')");
    for (int lib : {1, 2}) lib_exec(db(), lib_uuid(lib), "DELETE FROM file_tags");
    lib_exec(db(), lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1), (1, 3), (2, 2)");
    lib_exec(db(), lib_uuid(2), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 2)");
    // The index is rebuilt last, since the feeder reads the rows just written.
    domain::search::testing::DbIndexFeeder feeder(db());
    ASSERT_TRUE(search_index::rebuild_all(feeder, index));
  }
  // "library:file=tags" for each indexed sound that has a tag.
  std::string indexed_links() {
    const std::vector<search_index::FileKey> keys{{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}};
    auto access = index.read();
    auto read = search_index::read_rows_and_tag_tree(
        *access, [&](const search_index::ColumnStore& store, const search_index::TagIndex& tags) {
          std::string out;
          for (const auto& key : keys) {
            auto rows = search_index::rows_for_keys(store, {key});
            // A key without a row in the index is passed over. Otherwise the single key gives a
            // single row, and minimum() is that row.
            if (rows.rows.isEmpty()) continue;
            std::string ids;
            for (auto id : tags.tags_of_file(rows.rows.minimum())) ids += (ids.empty() ? "" : ",") + std::to_string(id);
            if (!ids.empty()) out += std::to_string(key.library_id) + ":" + std::to_string(key.file_id) + "=" + ids + " ";
          }
          return out;
        });
    // A failed read gives a word that no expected value contains, so it can't pass for an index
    // without links.
    return read ? *read : "poisoned";
  }
  // The names of the tags the live index knows.
  std::string indexed_tree() {
    auto access = index.read();
    std::string out;
    EXPECT_TRUE(search_index::read_tag_tree(*access, [&](const search_index::TagIndex& t) {
      for (std::uint32_t id : {1u, 2u, 3u})
        if (const auto* node = t.node(id)) out += node->name + " ";
    }));
    return out;
  }
};

TEST_F(TagTreeClearing, LinksGoLibraryByLibraryThenTheTreeAndTheIndexFollowsWhatIsGone) {
  struct Case {
    const char* name;
    int failing_library;  // 0: none
    bool failing_tags;
    std::vector<std::string> links1, links2;
    std::string tags;  // the catalogue's tag ids
    std::string indexed_links, indexed_tree;
    std::vector<std::uint32_t> cleared;  // on a failure
    bool told;
  };
  const std::string all_links = "1:1=1,3 1:2=2 2:1=2 ";
  // Libraries are cleared in order and the first failure stops the rest. When library 2 fails,
  // library 1 has already lost its links: the index keeps only "2:1=2 ", the error lists {1} as
  // cleared, and the change is announced although the call failed. When library 1 fails nothing is
  // gone, so nothing is announced. The tag rows go last, so they survive each of the failures.
  const Case cases[] = {
      {"whole", 0, false, {}, {}, "", "", "", {}, true},
      {"the first library fails", 1, false, {"1:1", "1:3", "2:2"}, {"1:2"}, "1\n2\n3\n", all_links, "A B A1 ", {}, false},
      {"the second library fails", 2, false, {}, {"1:2"}, "1\n2\n3\n", "2:1=2 ", "A B A1 ", {1}, true},
      {"the tag table fails", 0, true, {}, {}, "1\n2\n3\n", "", "A B A1 ", {1, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seed();
    ASSERT_EQ(indexed_links(), all_links);
    // The failure is set up after seed(), whose own DELETE statements would otherwise run into it.
    if (c.failing_library) fail_library(c.failing_library, "DELETE", "file_tags");
    if (c.failing_tags) fail_core("fail_tags", "DELETE", "tags");
    RecordingAnnouncer told;
    auto cleared = clear_tag_tree(db(), index, &told);
    const bool fails = c.failing_library || c.failing_tags;
    ASSERT_EQ(static_cast<bool>(cleared), !fails);
    if (fails) {
      EXPECT_NE(cleared.error().reason.find("injected"), std::string::npos) << cleared.error().reason;
      EXPECT_EQ(cleared.error().cleared_libraries, c.cleared);
    }
    EXPECT_EQ(attachments(1), c.links1);
    EXPECT_EQ(attachments(2), c.links2);
    EXPECT_EQ(testing::core_rows(db(), "SELECT id || '' FROM tags ORDER BY id"), c.tags);
    EXPECT_EQ(indexed_links(), c.indexed_links) << "the index shows no link the catalogue lost";
    EXPECT_EQ(indexed_tree(), c.indexed_tree);
    // One announcement at most, however many libraries were cleared.
    ASSERT_EQ(told.plans.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_TRUE(told.plans[0].tags);
    }
    // The trigger must be gone before the next case, or seed() could not empty the same table.
    if (c.failing_library) lib_exec(db(), lib_uuid(c.failing_library), "DROP TRIGGER lib.fail_DELETE");
    if (c.failing_tags) core_exec(db(), "DROP TRIGGER fail_tags");
  }
  // Run again once the fault is gone, a stopped clearing finishes.
  seed();
  fail_library(2, "DELETE", "file_tags");
  ASSERT_FALSE(clear_tag_tree(db(), index, nullptr));
  lib_exec(db(), lib_uuid(2), "DROP TRIGGER lib.fail_DELETE");
  // Library 1 lost its links in the stopped run, so this run also shows that a library with
  // nothing left to delete is no obstacle.
  ASSERT_TRUE(clear_tag_tree(db(), index, nullptr));
  EXPECT_TRUE(attachments(2).empty());
  EXPECT_EQ(indexed_links() + indexed_tree(), "");
}

}  // namespace
}  // namespace orvane::domain::mutation
