// The collection nodes a change writes, as the touch scope of its thread
// collects them from core.db's connection and from a library's (whose main
// database is core.db too).
#include "database/collection_touches.h"

#include <gtest/gtest.h>

#include <thread>

#include "fixture.h"

namespace orvane::infra::database {
namespace {

using testing::core_exec;
using CollectionTouchesTest = testing::DbTest;

// One folder, 1, and two collections, 10 and 11, without members. The tests write it before they
// open a scope, so these rows are never among the collected nodes.
constexpr const char* kSeed =
    "INSERT INTO list_folders (id, name, sort_order, created_at) VALUES (1, 'F', 0, 0);"
    "INSERT INTO lists (id, uuid, kind, name, sort_order, sort_key, sort_direction, created_at, updated_at) VALUES (10, 'u10', 'collection', 'A', 0, 'k', 'asc', 0, 0);"
    "INSERT INTO lists (id, uuid, kind, name, sort_order, sort_key, sort_direction, created_at, updated_at) VALUES (11, 'u11', 'collection', 'B', 1, 'k', 'asc', 0, 0);";

// The cases run in order on one database and build on each other: folder 2 is created by the
// second, moved by the fifth and deleted by the tenth, and the members added by the sixth are
// moved and removed later. Reordering them or dropping one changes what the following statements
// hit.
TEST_F(CollectionTouchesTest, EachKindOfWriteNamesItsNodes) {
  auto db = testing::open_test_db(data_dir());
  core_exec(db, kSeed);
  struct Case {
    const char* what;
    const char* sql;
    std::set<std::uint32_t> folders, collections;
  };
  const Case cases[] = {
      {"a collection created", "INSERT INTO lists (id, uuid, kind, name, sort_key, sort_direction, created_at, updated_at) VALUES (12, 'u12', 'collection', 'C', 'k', 'asc', 0, 0)", {}, {12}},
      {"a folder created", "INSERT INTO list_folders (id, name, created_at) VALUES (2, 'G', 0)", {2}, {}},
      {"a collection renamed", "UPDATE lists SET name = 'A2' WHERE id = 10", {}, {10}},
      {"siblings renumbered", "UPDATE lists SET sort_order = sort_order + 1 WHERE id IN (10, 11)", {}, {10, 11}},
      {"a folder moved", "UPDATE list_folders SET parent_folder_id = 1 WHERE id = 2", {2}, {}},
      {"members added", "INSERT INTO list_items VALUES (10, 1, 5, 0, 0), (10, 1, 6, 1, 0)", {}, {10}},
      {"a member moved to another list", "UPDATE list_items SET list_id = 11 WHERE file_id = 6", {}, {10, 11}},
      {"a member removed", "DELETE FROM list_items WHERE file_id = 5", {}, {10}},
      {"a collection deleted with its members", "DELETE FROM lists WHERE id = 11", {}, {11}},
      {"a folder deleted", "DELETE FROM list_folders WHERE id = 2", {2}, {}},
      {"no collection row", "INSERT INTO app_config (key, value) VALUES ('x', '1')", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened afresh for each case, and only around its one statement.
    CollectionTouchScope scope;
    core_exec(db, c.sql);
    auto named = take_collection_touches();
    // A write that touches no collection still gives a value, with both sets empty. No value is
    // kept for the cases where the nodes cannot be named.
    ASSERT_TRUE(named.has_value());
    // Moving member 6 from list 10 to list 11 must name both lists, since each one's contents
    // change. Deleting collection 11 together with that member names 11 once.
    EXPECT_EQ(named->folders, c.folders);
    EXPECT_EQ(named->collections, c.collections);
    EXPECT_EQ(take_collection_touches()->size(), 0u) << "a take starts the scope afresh";
  }
}

TEST_F(CollectionTouchesTest, ALibraryConnectionsWritesAreNamedToo) {
  auto db = testing::open_test_db(data_dir());
  core_exec(db, kSeed);
  // The library is registered before the scope opens, so that its own writes to core.db stay out
  // of the result.
  testing::add_library(db, 1, testing::lib_uuid(1), "Foley");
  CollectionTouchScope scope;
  auto wrote = db::with_library_mut(db, testing::lib_uuid(1), [](Connection& c) -> Result<void, DbError> {
    // The DELETE finds no rows, because the seed gives list 10 no members. Only the INSERT changes
    // something, so the expected set is 11 alone: nodes are named by the rows written, not by the
    // statements run.
    ORVANE_TRY(c.execute_batch("DELETE FROM main.list_items WHERE list_id = 10; INSERT INTO main.list_items VALUES (11, 1, 9, 0, 0)"));
    return {};
  });
  ASSERT_TRUE(wrote) << wrote.error().display();
  auto named = take_collection_touches();
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->collections, (std::set<std::uint32_t>{11}));
}

// Goes through the reasons for getting no value: no scope on the thread, a write by another thread
// without a scope, and more nodes than the limit. The last block checks that nested scopes keep
// their nodes apart.
TEST_F(CollectionTouchesTest, WhatCannotBeNamedIsNothing) {
  auto db = testing::open_test_db(data_dir());
  core_exec(db, kSeed);
  EXPECT_FALSE(take_collection_touches().has_value()) << "no scope open on this thread";
  {
    CollectionTouchScope scope;
    // A thread without a scope (the watcher, a scan) writes while this change runs.
    std::thread([&] { core_exec(db, "UPDATE lists SET name = 'Z' WHERE id = 11"); }).join();
    // The other thread has been joined by now, so its write surely falls inside this scope and
    // before this one.
    core_exec(db, "UPDATE lists SET name = 'Y' WHERE id = 10");
    // The take gives up the whole change, including row 10, which this thread wrote itself. It
    // also clears that state, which the next write and take rely on.
    EXPECT_FALSE(take_collection_touches().has_value()) << "the other thread's row may be this change's";
    core_exec(db, "UPDATE lists SET name = 'X' WHERE id = 10");
    ASSERT_TRUE(take_collection_touches().has_value()) << "once taken, the next change names its nodes again";
  }
  {
    CollectionTouchScope scope;
    std::string many = "INSERT INTO list_folders (id, name, created_at) VALUES ";
    // The loop includes kMaxNamedTouches itself and so inserts one folder more than the limit. Ids
    // start at 100 to stay clear of the seeded folder 1.
    for (std::size_t i = 0; i <= kMaxNamedTouches; ++i) many += (i ? ",(" : "(") + std::to_string(100 + i) + ", 'f', 0)";
    core_exec(db, many);
    EXPECT_FALSE(take_collection_touches().has_value()) << "too many to name";
  }
  {
    CollectionTouchScope outer;
    core_exec(db, "UPDATE lists SET name = 'W' WHERE id = 10");
    {
      // While the inner scope is open it alone collects: its take returns 11 without the 10
      // written before it.
      CollectionTouchScope inner;
      core_exec(db, "UPDATE lists SET name = 'V' WHERE id = 11");
      EXPECT_EQ(take_collection_touches()->collections, (std::set<std::uint32_t>{11}));
    }
    // The write to 10 was made before the inner scope existed and must survive both that scope and
    // its take, while 11 must not leak outwards.
    EXPECT_EQ(take_collection_touches()->collections, (std::set<std::uint32_t>{10})) << "the outer scope collects again";
  }
}

}  // namespace
}  // namespace orvane::infra::database
