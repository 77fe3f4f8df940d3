/*
 * Checks the naming, creation and reading of collections, folders and tags in core.db. The first
 * test covers the choice of a free name by itself, the next one the same choice through
 * create_list_or_folder, together with sort positions and a refused duplicate. The others fill the
 * tables with SQL and compare the order and nesting that the readers return. The last one builds a
 * large tag tree and holds the loader against a slow, direct calculation of the same entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "database/collections.h"
#include "fixture.h"

namespace orvane::infra::database {
namespace {

using testing::core_exec;
using testing::core_i64;
using Collections = testing::DbTest;

// A trailing " (n)" is taken off the requested name and counting restarts at 1, so a taken "Drums
// (2)" becomes "Drums (1)" and not "Drums (3)". Only one such suffix goes: "Drums (1) (2)" becomes
// "Drums (1)". Without the space or the digits, as in "Mix(2)" and "x ()", the name is kept whole
// and gets a counter.
TEST(UniqueName, StemsAndCounters) {
  struct Case {
    // Holds lower-case keys, while the result keeps the spelling of the request.
    std::set<std::string> taken;
    const char* requested;
    const char* want;
  };
  const Case cases[] = {
      {{"drums"}, "Drums", "Drums (1)"},
      {{"drums", "drums (1)"}, "Drums", "Drums (2)"},
      {{"drums (2)"}, "Drums (2)", "Drums (1)"},
      {{"drums (1) (2)"}, "Drums (1) (2)", "Drums (1)"},
      {{"mix(2)"}, "Mix(2)", "Mix(2) (1)"},
      {{"()"}, "()", "() (1)"},
      {{"x ()"}, "x ()", "x () (1)"},
      {{"(1)"}, " (1)", " (2)"},  // the key of " (1)" is trimmed
      {{}, "Free", "Free"},
      {{"\xC3\xA9t\xC3\xA9"}, "\xC3\x89T\xC3\x89", "\xC3\x89T\xC3\x89 (1)"},  // ÉTÉ vs été
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(unique_name(c.taken, c.requested), c.want);
  }
}

TEST_F(Collections, CreationMakesNamesUnique) {
  auto db = testing::open_test_db(data_dir());
  core_exec(db,
            "INSERT INTO list_folders (id, uuid, name, created_at) VALUES (1, 'f1', 'Other', 0);"
            "INSERT INTO lists (id, uuid, kind, name, query, parent_folder_id, created_at, updated_at) "
            "VALUES (1, 's1', 'smart', 'drums', '{}', 1, 0, 0);"
            "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) VALUES (2, 'p1', 'pin', 'P', 0, 0);");
  // The smart list 'drums' lies in folder 1 and the new list at the top level, yet the names
  // collide: lists are compared across folders, kinds and case.
  EXPECT_EQ(*create_list_or_folder(db, true, "c1", "Drums", std::nullopt), "Drums (1)");
  EXPECT_EQ(*create_list_or_folder(db, true, "c2", "Drums", std::nullopt), "Drums (2)");
  EXPECT_EQ(core_i64(db, "SELECT sort_order FROM lists WHERE uuid = 'c1'"), 0) << "pins do not count";
  EXPECT_EQ(core_i64(db, "SELECT sort_order FROM lists WHERE uuid = 'c2'"), 1);
  // Folders are compared only with their siblings: 'Other' exists at the top level, so it is free
  // inside folder 1. The next call then collides with this new one in spite of its lower-case
  // spelling.
  EXPECT_EQ(*create_list_or_folder(db, false, "f2", "Other", 1), "Other") << "taken only elsewhere";
  EXPECT_EQ(*create_list_or_folder(db, false, "f3", "other", 1), "other (1)");

  // The uuid c1 is already in use. The error comes from SQLite, and no row named 'New' may stay
  // behind.
  auto dup = create_list_or_folder(db, true, "c1", "New", std::nullopt);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().rfind("sqlite error: ", 0), 0u);
  EXPECT_EQ(core_i64(db, "SELECT COUNT(*) FROM lists WHERE name = 'New'"), 0);

  EXPECT_EQ(*list_id_by_uuid(db, "c1"), std::optional<std::uint32_t>(3));
  // The lookup succeeds but finds nothing, since a pin is not a list for this function although it
  // has a row in lists.
  EXPECT_EQ(*list_id_by_uuid(db, "p1"), std::nullopt);
}

// The tree plays no part in this order: C is a child of A but precedes it, because its sort_order
// is 0 and A's is 1. Zeta and alpha share 5, and Zeta comes first where an order that ignores case
// would put alpha there. The missing uuid of C is read as an empty string.
TEST_F(Collections, FolderReadersSortOverTheWholeTable) {
  auto db = testing::open_test_db(data_dir());
  core_exec(db,
            "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
            "(1, 'a', 'A', NULL, 1, 0), (2, 'b', 'B', NULL, 0, 0), (3, NULL, 'C', 1, 0, 0),"
            "(4, 'z', 'Zeta', NULL, 5, 0), (5, 'al', 'alpha', NULL, 5, 0);"
            "INSERT INTO organizing_folders (id, name, sort_order, created_at) VALUES (1, 'O', 0, 0)");
  auto folders = load_collection_folders(db);
  ASSERT_TRUE(folders);
  std::string order;
  for (const auto& f : *folders) order += f.name + (f.uuid.empty() ? "(no uuid)" : "") + " ";
  EXPECT_EQ(order, "B C(no uuid) A Zeta alpha ");
  auto org = load_organizing_folders(db);
  ASSERT_TRUE(org);
  EXPECT_EQ(org->size(), 1u);
}

TEST_F(Collections, OperationIndexRowsInTreeOrder) {
  auto db = testing::open_test_db(data_dir());
  core_exec(db,
            "INSERT INTO tags (id, uuid, name, parent_id, sort_order, created_at) VALUES "
            "(1, 'ta', 'A', NULL, 0, 0), (2, 'tb', 'B', NULL, 0, 0), (3, 'tc', 'C', 2, 0, 0),"
            "(4, 'td', 'D', 3, 0, 0), (5, 'tl', 'b', NULL, 0, 0);"
            "INSERT INTO list_folders (id, uuid, name, parent_folder_id, created_at) VALUES "
            "(1, 'F', 'F', NULL, 0), (2, 'G', 'G', 1, 0);"
            "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) VALUES "
            "(1, 'L', 'collection', 'L', 1, 0, 0, 0), (2, 'M', 'collection', 'M', NULL, 0, 0, 0);"
            "INSERT INTO lists (id, uuid, kind, name, archived_at, created_at, updated_at) VALUES "
            "(3, 'P', 'pin', 'P', 1, 0, 0)");
  auto tags = load_tag_rows(db);
  ASSERT_TRUE(tags);
  // Five tags give three entries, one for each root; C and D appear only among the descendants of
  // B.
  ASSERT_EQ(tags->size(), 3u);
  EXPECT_EQ((*tags)[0].key, "tag#ta");
  EXPECT_EQ((*tags)[1].key, "tag#tb") << "B before b: byte order";
  EXPECT_EQ((*tags)[1].alias, "tag:2");
  ASSERT_EQ((*tags)[1].descendants.size(), 2u);
  EXPECT_EQ((*tags)[1].descendants[1].first, "tag#td");

  auto tree = load_collection_tree_rows(db);
  ASSERT_TRUE(tree);
  std::string keys;
  for (const auto& e : *tree) keys += e.key + " ";
  // Here each node has its own entry, in the order of a walk through the tree: folder F, its
  // subfolder G, its list L, then the top-level list M. The pin P is left out.
  EXPECT_EQ(keys, "lfolder#F lfolder#G list#L list#M ");

  std::size_t folder_rows = 0, library_rows = 0;
  auto org = load_organizing_tree_rows(
      db, [&](Db&, std::optional<std::uint32_t> parent, const std::vector<TreeNodeRow>& folders,
              const std::vector<TreeNodeRow>& libraries, std::vector<OpIndexEntry>&) {
        EXPECT_FALSE(parent);
        folder_rows = folders.size();
        library_rows = libraries.size();
      });
  ASSERT_TRUE(org);
  EXPECT_EQ(folder_rows + library_rows, 0u);

  core_exec(db, "INSERT INTO tags (id, uuid, name, created_at) VALUES (9, NULL, 'N', 0)");
  EXPECT_FALSE(load_tag_rows(db)) << "a NULL uuid fails the reader";
}

// A generated tag tree with the ties the sibling order settles (equal sort
// orders, names that differ only in case or are prefixes of one another),
// tags under a parent that does not exist and two that are each other's
// parent: the entries are those a scan of every row for each tag gives.
TEST_F(Collections, TagRowsOfALargeTreeAreThoseOfAScanPerTag) {
  auto db = testing::open_test_db(data_dir());
  struct Row {
    std::uint32_t id;
    std::optional<std::uint32_t> parent;
    std::int64_t sort_order;
    std::string name;
  };
  std::vector<Row> rows;
  const char* names[] = {"a", "A", "ab", "a b", "B", "b", "\xc3\xa9", "e"};
  // A fixed seed makes the tree the same on every run, so a mismatch can be reproduced.
  std::uint32_t seed = 7;
  // The unsigned product wraps at 32 bits by design. The low 8 bits are dropped because they
  // repeat after short periods in a generator of this kind.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000003u; };
  for (std::uint32_t id = 1; id <= 3000; ++id) {
    std::optional<std::uint32_t> parent;
    // The first 20 tags are roots, and of the later ones about one in eight. A parent always has a
    // smaller id than its child, so this part of the tree cannot contain a loop.
    if (id > 20 && next() % 8 != 0) parent = 1 + next() % (id - 1);
    // Names are unique among siblings; the number makes "a1" a prefix of "a12".
    rows.push_back({id, parent, static_cast<std::int64_t>(next() % 3) - 1, names[next() % 8] + std::to_string(id)});
  }
  // These three tags cannot be reached from any root. They must be missing from the result, and
  // the pair that points at each other must not keep the loader from finishing.
  rows.push_back({3001, 9999, 0, "orphan"});
  rows.push_back({3002, 3003, 0, "loop"});
  rows.push_back({3003, 3002, 0, "loop"});
  std::string sql = "INSERT INTO tags (id, uuid, name, parent_id, sort_order, created_at) VALUES ";
  for (const auto& r : rows)
    sql += std::string(&r == &rows.front() ? "" : ",") + "(" + std::to_string(r.id) + ", 'u" + std::to_string(r.id) + "', '" +
           r.name + "', " + (r.parent ? std::to_string(*r.parent) : "NULL") + ", " + std::to_string(r.sort_order) + ", 0)";
  // Foreign keys are turned off first because parent 9999 does not exist and the insert would be
  // refused.
  core_exec(db, "PRAGMA foreign_keys = OFF;" + sql);

  // Scans all rows on every call, which is slow but needs no index whose mistakes the loader might
  // share. An empty parent selects the roots.
  auto under = [&](std::optional<std::uint32_t> parent) {
    std::vector<const Row*> kids;
    for (const auto& r : rows)
      if (r.parent == parent) kids.push_back(&r);
    std::sort(kids.begin(), kids.end(), [](const Row* a, const Row* b) {
      if (a->sort_order != b->sort_order) return a->sort_order < b->sort_order;
      // std::string compares by unsigned byte, so upper case comes before lower case and the
      // accented letter after both.
      if (a->name != b->name) return a->name < b->name;
      return a->id < b->id;
    });
    return kids;
  };
  std::vector<OpIndexEntry> expected;
  for (const Row* root : under(std::nullopt)) {
    OpIndexEntry entry{"tag#u" + std::to_string(root->id), "tag:" + std::to_string(root->id), {}};
    // Adds a child, then everything below it, and only then the next sibling. The loader must
    // return its descendants in this same order, since the vectors are compared whole.
    std::function<void(std::uint32_t)> descend = [&](std::uint32_t id) {
      for (const Row* kid : under(id)) {
        entry.descendants.emplace_back("tag#u" + std::to_string(kid->id), "tag:" + std::to_string(kid->id));
        descend(kid->id);
      }
    };
    descend(root->id);
    expected.push_back(std::move(entry));
  }

  auto tags = load_tag_rows(db);
  ASSERT_TRUE(tags) << tags.error();
  // An assertion and not an expectation, because the loop below indexes both vectors up to the
  // expected size.
  ASSERT_EQ(tags->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*tags)[i].key, expected[i].key) << i;
    EXPECT_EQ((*tags)[i].alias, expected[i].alias) << i;
    EXPECT_EQ((*tags)[i].descendants, expected[i].descendants) << i;
  }
}

}  // namespace
}  // namespace orvane::infra::database
