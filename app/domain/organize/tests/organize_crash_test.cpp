// A ten-op organize call is cut short by SIGKILL before each journal write in
// turn; after the start-up recovery the collection tables must be exactly as
// before the call, or exactly as after it.
#include <gtest/gtest.h>

#include "domain_organize/organize_run.h"
#include "fake_host.h"
#include "killed_change.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::organize {
namespace {

using infra::database::Connection;
using infra::database::Db;
using infra::database::testing::core_exec;

// Later ops lean on earlier ones through $a and $n, so a half-applied batch would show. The merge
// reads collection 12, which the seed puts in folder 2, after that folder's delete, so the batch
// completes only if the collection outlives its folder.
const char* kBatch = R"({"ops": [
  {"op": "create_folder", "ref": "a", "name": "Weather", "parent": "1"},
  {"op": "create_collection", "ref": "n", "name": "Picked", "parent": "$a"},
  {"op": "transfer", "source": "10", "target": "$n"},
  {"op": "rename", "target": "11", "new_name": "Gust"},
  {"op": "move", "target": "11", "new_parent": "$a", "position": 1},
  {"op": "sort_children", "parent": "1", "order": "desc"},
  {"op": "delete", "target": "2", "confirm_token": "tok"},
  {"op": "rename", "target": "$a", "new_name": "Climate"},
  {"op": "merge", "sources": ["12"], "target": "$n"},
  {"op": "move", "target": "10", "position": 1}]})";

// The folders are nested, 1 over 2 over 3, so deleting folder 2 has to deal with both a child
// folder and a collection. The ids are fixed because kBatch names them.
void seed(Db& db) {
  core_exec(db, "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                "(1, 'f1', 'F1', NULL, 0, 0), (2, 'f2', 'F2', 1, 0, 0), (3, 'f3', 'F3', 2, 0, 0)");
  core_exec(db, "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) VALUES "
                "(10, 'c10', 'collection', 'Rain', 1, 0, 0, 0), (11, 'c11', 'collection', 'Wind', NULL, 0, 0, 0), "
                "(12, 'c12', 'collection', 'Snow', 2, 0, 0, 0)");
  core_exec(db, "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
                "(10, 1, 1, 0, 5), (10, 1, 2, 1, 5), (12, 1, 3, 0, 5)");
}

// Turns folders, lists and items into one text, so two states can be compared as strings. Each
// query sorts by its own output, which keeps row order out of the comparison. added_at is reduced
// to whether it is positive, since its exact value may differ between runs.
std::string dump(Db& db) {
  std::string out;
  auto rows = [&](const std::string& sql) {
    infra::database::db::with_core(db, [&](Connection& c) {
      auto stmt = c.prepare(sql);
      while (*stmt->step()) out += *stmt->get_text(0) + "\n";
    });
  };
  // Nodes are named by uuid where the seed gave one (created nodes get random
  // uuids) and by name otherwise; a folder that a recovery puts back keeps
  // its uuid but gets a new row id, so row ids are left out.
  const std::string who = "CASE WHEN {t}.uuid IN ('f1', 'f2', 'f3', 'c10', 'c11', 'c12') THEN {t}.uuid ELSE {t}.name END";
  // Puts a table alias into the CASE text: of("f") starts with "CASE WHEN f.uuid IN". The search
  // restarts after each replacement until no placeholder is left.
  auto of = [&](const std::string& t) {
    std::string text = who;
    for (std::size_t at; (at = text.find("{t}")) != std::string::npos;) text.replace(at, 3, t);
    return text;
  };
  rows("SELECT 'folder ' || " + of("f") + " || ':' || f.name || '<' || COALESCE(" + of("p") +
       ", '-') || '#' || f.sort_order FROM list_folders f LEFT JOIN list_folders p ON p.id = f.parent_folder_id "
       "ORDER BY 1");
  rows("SELECT 'list ' || " + of("l") + " || ':' || l.kind || ':' || l.name || '<' || COALESCE(" + of("p") +
       ", '-') || '#' || l.sort_order FROM lists l LEFT JOIN list_folders p ON p.id = l.parent_folder_id ORDER BY 1");
  rows("SELECT 'item ' || " + of("l") + " || ':' || i.library_id || ':' || i.file_id || '@' || i.position || '/' || "
       "(i.added_at > 0) FROM list_items i JOIN lists l ON l.id = i.list_id ORDER BY 1");
  return out;
}

// The batch in the child: 0 when it ran whole.
int run_batch(Db& db) {
  // The index stays empty and a fake evaluator stands in, as no op in the batch carries a filter.
  search_index::SearchIndexState index;
  mutation::UndoHistory history;
  infra::database::WriteGate gate;
  testing::FakeHost host;
  host.refs["1"] = {ResolvedRef::Class::Folder, "f1"};
  host.refs["2"] = {ResolvedRef::Class::Folder, "f2"};
  host.refs["10"] = {ResolvedRef::Class::Collection, "c10"};
  host.refs["11"] = {ResolvedRef::Class::Collection, "c11"};
  host.refs["12"] = {ResolvedRef::Class::Collection, "c12"};
  // The delete of folder 2 needs this token, issued for exactly that folder.
  host.tokens.issue("tok", {{"f2", "folder"}});
  auto args = parse_organize_args(kBatch);
  // 2 means the batch did not parse and 3 that it did not run whole; the parent prints the number
  // when the child fails.
  if (!args) return 2;
  OrganizeServices services{db, index, history, gate};
  testing::FakeEvaluator evaluator;
  auto done = run_organize(services, host, evaluator, args->ops);
  return done && done->ok ? 0 : 3;
}

TEST(OrganizeCrash, EveryJournalWriteOfABatchIsRepairedAtTheNextStart) {
  std::string before;
  std::string after;
  int stops = 0;
  // Each round starts from a fresh seeded database and lets the child get one journal write
  // further, until it finishes without being killed. The bound of 200 keeps a batch that never
  // finishes from looping on.
  for (int stop_at = 1; stop_at < 200; ++stop_at) {
    SCOPED_TRACE("killed before journal write " + std::to_string(stop_at));
    orvane::testing::TempDir tmp;
    const auto dir = tmp.path() / "db";
    {
      auto db = infra::database::testing::open_test_db(dir);
      seed(db);
      if (before.empty()) before = dump(db);
      // Closed before the child works on the same folder, so the parent holds no connection
      // meanwhile.
      infra::database::close_databases(db);
    }
    const auto killed = mutation::testing::kill_at_journal_write(dir, stop_at, run_batch);
    const int status = killed.status;
    const std::string& state = killed.left_in;
    // 0 is a batch that ran whole and -1 one that was killed; any other status is a failure of the
    // child itself and would make the comparison meaningless.
    ASSERT_TRUE(status == 0 || status == -1) << "child failed with " << status;

    auto db = infra::database::testing::open_test_db(dir);
    // Read after reopening, by which point the recovery must have settled the tables.
    const std::string now = dump(db);
    infra::database::close_databases(db);
    // The child got past its last journal write, so no stop is left to try and the test ends here.
    // after is still empty if no earlier stop left the journal applied.
    if (status == 0) {
      EXPECT_EQ(state, "applied");
      EXPECT_NE(now, before);
      if (!after.empty()) {
        EXPECT_EQ(now, after);
      }
      EXPECT_GE(stops, 10) << "every op's journal write was visited";
      return;
    }
    ++stops;
    // The state the journal was left in decides the side: "applied" must show the full result, and
    // any other state the seed. The first applied stop sets after, and later ones must agree with
    // it.
    if (state == "applied") {
      if (after.empty()) after = now;
      EXPECT_EQ(now, after) << "left in " << state;
    } else {
      EXPECT_EQ(now, before) << "left in " << state;
    }
  }
  // Reached only when 199 rounds pass without one complete run.
  FAIL() << "the call never completed";
}

}  // namespace
}  // namespace orvane::domain::organize
