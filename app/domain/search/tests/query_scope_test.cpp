// Scope items of MCP and the command line to index rows.
#include <gtest/gtest.h>

#include "domain_search/query_scope.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/fake_ports.h"

namespace orvane::domain::search {
namespace {

using testing::CatalogueTest;
using testing::FakeCatalogue;
using testing::FakeIndex;
using testing::lib_uuid;
using testing::LogCapture;
using Kind = QueryScope::Kind;

class QueryScopes : public CatalogueTest {
 protected:
  // Row numbers follow the list: row 0 is "a" and row 1 "b" in library 1, row 2 is "c" in library
  // 2, row 3 is "d" in library 3. Rows 0 and 2 carry tag 5, and row 1 lies in directory 11, which
  // is registered below as Rain. The expected rows in the tests are read off this table.
  QueryScopes()
      : index({{1, 1, "a", 0, 10, {5}}, {1, 2, "b", 0, 11, {}}, {2, 3, "c", 0, 20, {5}},
               {3, 4, "d", 0, 30, {}}}) {
    add_library(1);
    add_library(2);
    add_library(3);
    index.dir_paths[{1, "Rain"}] = 11;
    // List 7 has one member that the index knows, library 2 file 3, which is row 2, and one that
    // it does not, library 9 file 9.
    core("INSERT INTO tags (id, name, created_at, uuid) VALUES (5, 'Weather', 0, 'tag-5');"
         "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at, sort_key, sort_direction) "
         "VALUES (7, 'list-7', 'collection', 'L', 0, 0, 'manual', 'asc');"
         "INSERT INTO list_items VALUES (7, 2, 3, 0, 0), (7, 9, 9, 1, 0);"
         "INSERT INTO list_folders (id, name, created_at, uuid) VALUES (4, 'F', 0, 'folder-4');");
    // The union callback stands in for evaluating a collection folder: it counts its calls and
    // returns row 3 whichever folder is asked for. It and the pending callback read the fixture's
    // fields when called, so a test can change them after construction.
    deps = std::make_unique<ScopeDeps>(ScopeDeps{*db, index, catalogue, cache,
                                                  [this](const std::string&) {
                                                    ++unions;
                                                    CollectionUnion u;
                                                    u.rows.add(3);
                                                    u.has_relative_days = relative_days;
                                                    return Result<CollectionUnion, std::string>(u);
                                                  },
                                                  [this] { return pending; }, 1, [] { return 0; }});
  }
  std::vector<std::uint32_t> rows(const std::vector<QueryScope>& items) {
    auto r = resolve_mcp_scope(*deps, items);
    EXPECT_TRUE(r) << r.error();
    std::vector<std::uint32_t> out;
    // An error, an unrestricted scope and an empty scope all end as an empty list here. Tests that
    // must tell these apart call resolve_mcp_scope themselves.
    if (r && *r) {
      for (std::uint32_t row : **r) out.push_back(row);
    }
    return out;
  }
  using Rows = std::vector<std::uint32_t>;

  FakeIndex index;
  FakeCatalogue catalogue;
  UnionCache cache;
  std::vector<std::uint32_t> pending;
  int unions = 0;
  bool relative_days = false;
  // Declared last so that it is destroyed first, before the index, catalogue and cache it works
  // on.
  std::unique_ptr<ScopeDeps> deps;
};

TEST_F(QueryScopes, EmptyListIsUnrestrictedUnknownNamesAreEmpty) {
  auto none = resolve_mcp_scope(*deps, {});
  ASSERT_TRUE(none);
  // No value means no restriction, whereas an empty bitmap means nothing may match. If an unknown
  // name gave the former, a mistyped library would widen the search to the whole index.
  EXPECT_FALSE(none->has_value());
  auto unknown = resolve_mcp_scope(*deps, {{Kind::Library, "nope", ""}});
  ASSERT_TRUE(unknown && unknown->has_value());
  EXPECT_TRUE((*unknown)->isEmpty());
}

TEST_F(QueryScopes, ItemsUniteAndDeletionsSubtract) {
  // Library 1 gives rows 0 and 1 and its folder Rain gives row 1 again, so the union is still {0,
  // 1}.
  EXPECT_EQ(rows({{Kind::Library, lib_uuid(1), ""}, {Kind::LibraryDir, lib_uuid(1), "Rain"}}), (Rows{0, 1}));
  EXPECT_EQ(rows({{Kind::Tag, "tag-5", ""}}), (Rows{0, 2}));
  EXPECT_EQ(rows({{Kind::Collection, "list-7", ""}}), (Rows{2}));  // members outside the index add nothing
  pending = {1};
  // The items unite to {0, 1} with {0, 2}, which is {0, 1, 2}. Library 1 is being deleted, so its
  // rows 0 and 1 are taken out after the union, even though row 0 also came in through the tag.
  EXPECT_EQ(rows({{Kind::Library, lib_uuid(1), ""}, {Kind::Tag, "tag-5", ""}}), (Rows{2}));
}

TEST_F(QueryScopes, UnknownSubfolderWarnsAndAddsNothing) {
  LogCapture log;
  EXPECT_EQ(rows({{Kind::LibraryDir, lib_uuid(1), "rain"}}), Rows{});  // other case, other folder
  EXPECT_EQ(log.count("範囲のサブフォルダが索引に無く空集合に畳みました"), 1u);
}

TEST_F(QueryScopes, SmartCollectionsByRuleBrokenOnesEmpty) {
  core("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at, query) VALUES "
       "(8, 'smart-8', 'smart', 'S', 0, 0, '{\"version\":2,\"query\":\"\",\"libraryIds\":[3]}'),"
       "(9, 'smart-9', 'smart', 'B', 0, 0, 'not json');");
  // The stored rule has no text and names only library 3, so it selects row 3 without any
  // list_items.
  EXPECT_EQ(rows({{Kind::SmartCollection, "smart-8", ""}}), (Rows{3}));
  // A rule that cannot be parsed adds nothing but is no error: the library item beside it still
  // brings in row 2.
  EXPECT_EQ(rows({{Kind::SmartCollection, "smart-9", ""}, {Kind::Library, lib_uuid(2), ""}}), (Rows{2}));
}

TEST_F(QueryScopes, OrganizingFolders) {
  core("INSERT INTO organizing_folders (id, name, created_at, uuid) VALUES (1, 'top', 0, 'of-1');"
       "UPDATE libraries SET parent_folder_id = 1 WHERE id IN (2, 3);");
  // The folder holds no sounds itself. Its rows come from the libraries whose parent it is, 2 and
  // 3.
  EXPECT_EQ(rows({{Kind::OrganizingFolder, "of-1", ""}}), (Rows{2, 3}));
}

TEST_F(QueryScopes, CollectionFolderUnionsAreCachedUntilDataOrIndexChange) {
  EXPECT_EQ(rows({{Kind::CollectionFolder, "folder-4", ""}}), (Rows{3}));
  // The second request repeats the first with the same data epoch and index, so the callback count
  // stays at 1.
  rows({{Kind::CollectionFolder, "folder-4", ""}});
  EXPECT_EQ(unions, 1);
  deps->data_epoch = 2;
  rows({{Kind::CollectionFolder, "folder-4", ""}});
  EXPECT_EQ(unions, 2);
  // The epoch is left alone here, so the third evaluation is due to the index change alone. Cached
  // row numbers mean nothing in a new index.
  index.swap_in({});
  rows({{Kind::CollectionFolder, "folder-4", ""}});
  EXPECT_EQ(unions, 3);
  relative_days = true;
  // The new epoch makes the first of the two calls miss whatever was cached before. The second
  // would hit if the result had been stored, so going from 3 to 5 shows that it was not.
  deps->data_epoch = 3;
  rows({{Kind::CollectionFolder, "folder-4", ""}});
  rows({{Kind::CollectionFolder, "folder-4", ""}});
  EXPECT_EQ(unions, 5);  // a rule that ages with the clock is never cached
}

TEST_F(QueryScopes, DatabaseErrorFailsTheWholeCall) {
  // The first two items can be resolved, and only the collection needs the dropped table. The call
  // must fail as a whole, because a partial union would look like a complete answer.
  core("DROP TABLE list_items");
  auto r = resolve_mcp_scope(*deps, {{Kind::Library, lib_uuid(1), ""},
                                     {Kind::Tag, "tag-5", ""},
                                     {Kind::Collection, "list-7", ""}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("sqlite error: ", 0), 0u) << r.error();
}

}  // namespace
}  // namespace orvane::domain::search
