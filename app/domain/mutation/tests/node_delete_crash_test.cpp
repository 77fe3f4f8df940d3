// A journalled deletion of a tag on sounds in two libraries, with a child tag
// that moves up, is cut short by SIGKILL before each journal write in turn;
// after the start-up repair the tag tree and every sound's tags are exactly
// as before the deletion or exactly as after it.
#include <gtest/gtest.h>

#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_delete.h"
#include "killed_change.h"
#include "mutation_fixture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::mutation {
namespace {

using infra::database::testing::lib_exec;
using infra::database::testing::lib_uuid;
using infra::database::Connection;
using infra::database::DbError;

// The tag comes back under a new id, so the tree and the attachments are
// told by uuid; a raw count shows attachments left behind by a lost id.
std::string tree_and_attachments(Db& db) {
  std::string out = testing::core_rows(
      db, "SELECT t.uuid || '=' || t.name || '<' || COALESCE(p.uuid, '-') FROM tags t "
          "LEFT JOIN tags p ON p.id = t.parent_id ORDER BY t.uuid");
  for (int lib : {1, 2}) {
    (void)infra::database::db::with_library(db, lib_uuid(lib), [&](Connection& c) -> Result<void, DbError> {
      auto joined = c.prepare("SELECT f.file_id, t.uuid FROM lib.file_tags f JOIN tags t ON t.id = f.tag_id "
                              "ORDER BY 1, 2");
      while (*joined->step())
        out += "on " + std::to_string(lib) + ":" + std::to_string(*joined->get_i64(0)) + " " + *joined->get_text(1) + "\n";
      auto all = c.prepare("SELECT COUNT(*) FROM lib.file_tags");
      (void)all->step();
      out += "rows " + std::to_string(lib) + "=" + std::to_string(*all->get_i64(0)) + "\n";
      return {};
    });
  }
  return out;
}

// The child's change: the tag A deleted as a change of its own.
int delete_tag_a(Db& db) {
  search_index::SearchIndexState index;
  if (!refresh_index_tag_definitions(db, index)) return 2;
  UndoHistory history;
  NodeDeleteRequest request;
  request.kind = "tag";
  request.uuid = "t1";
  if (!delete_node(db, &index, std::move(request), Journalling::own_change(history))) return 3;
  return 0;
}

TEST(NodeDeleteCrash, AKilledTagDeletionComesBackWholeOrStaysWhole) {
  const std::string after =
      "t2=B<-\nt3=A1<-\non 1:3 t3\nrows 1=1\nrows 2=0\n";  // A gone, A1 at the top, A's sounds untagged
  std::string before;
  int stops = 0;
  for (int stop_at = 1; stop_at < 50; ++stop_at) {
    SCOPED_TRACE("killed before journal write " + std::to_string(stop_at));
    orvane::testing::TempDir tmp;
    const auto dir = tmp.path() / "db";
    {
      auto db = infra::database::testing::open_test_db(dir);
      testing::seed_catalogue(db);
      lib_exec(db, lib_uuid(1), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1), (2, 1), (3, 3)");
      lib_exec(db, lib_uuid(2), "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1)");
      before = tree_and_attachments(db);
      infra::database::close_databases(db);
    }
    const auto [status, state] = testing::kill_at_journal_write(dir, stop_at, delete_tag_a);
    ASSERT_TRUE(status == 0 || status == -1) << "child failed with " << status;

    auto db = infra::database::testing::open_test_db(dir);
    const std::string now = tree_and_attachments(db);
    if (status == 0) {  // ran to the end: the deletion stands
      EXPECT_EQ(now, after);
      EXPECT_GE(stops, 2) << "the deletion was cut short between its journal writes";
      return;
    }
    ++stops;
    EXPECT_EQ(now, state == "applied" ? after : before) << "left in " << state;
  }
  FAIL() << "the deletion never completed";
}

}  // namespace
}  // namespace orvane::domain::mutation
