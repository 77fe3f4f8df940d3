/*
 * Sets up the database-backed fixture that the organize run tests share. It seeds a small tree,
 * registers with the fake host the numbers that ops use for it, and sends op texts through
 * argument parsing and run_organize. Other helpers read back rows and the journal for comparison,
 * or plant triggers that make chosen writes fail. The database, history, index and gate live as
 * long as the fixture, so calls made in one test build on each other.
 */
#pragma once
// A catalogue made by the migrations with a small collection tree, the
// shared states one organize call needs, and readers of what a call changed.
#include <string>

#include "domain_mutation/journal_store.h"
#include "domain_organize/organize_run.h"
#include "fake_host.h"
#include "tags_fixture.h"

namespace orvane::domain::organize::testing {

using infra::database::Connection;
using namespace infra::database::testing;

// Folders F1 ("1", uuid f1) > F2 ("2", f2); collection Rain ("10", c10) in F1
// holding 1:1 and 1:2; Wind ("11", c11) and smart Smart ("12", s12) at the
// top; "50" names a tag.
class OrganizeRunTest : public tags::testing::TagsTest {
 protected:
  void SetUp() override {
    // The base fixture must be set up first, since the inserts below write to its database.
    TagsTest::SetUp();
    add_library_with_files(1, 5);
    core_exec(db(), "INSERT INTO list_folders (id, uuid, name, parent_folder_id, sort_order, created_at) VALUES "
                    "(1, 'f1', 'F1', NULL, 0, 0), (2, 'f2', 'F2', 1, 0, 0)");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, sort_order, created_at, updated_at) "
                    "VALUES (10, 'c10', 'collection', 'Rain', 1, 0, 0, 0), (11, 'c11', 'collection', 'Wind', NULL, 1, 0, 0)");
    core_exec(db(), "INSERT INTO lists (id, uuid, kind, name, query, sort_order, created_at, updated_at) "
                    "VALUES (12, 's12', 'smart', 'Smart', '{}', 2, 0, 0)");
    core_exec(db(), "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
                    "(10, 1, 1, 0, 5), (10, 1, 2, 1, 5)");
    // The host answers a number with a uuid, so the uuids given here must match the rows inserted
    // above.
    host.refs["1"] = {ResolvedRef::Class::Folder, "f1"};
    host.refs["2"] = {ResolvedRef::Class::Folder, "f2"};
    host.refs["10"] = {ResolvedRef::Class::Collection, "c10"};
    host.refs["11"] = {ResolvedRef::Class::Collection, "c11"};
    host.refs["12"] = {ResolvedRef::Class::Smart, "s12"};
    host.refs["50"] = {ResolvedRef::Class::Other, "t50"};
  }

  Result<OrganizeReply, McpError> run(const std::string& ops_json) {
    auto args = parse_organize_args(R"({"ops": )" + ops_json + "}");
    // Malformed arguments throw, which gtest reports as a failed test. Returned as an error, they
    // could pass for a refusal by run_organize, which some tests expect.
    if (!args) throw std::runtime_error(args.error());
    OrganizeServices services{db(), index, history, gate};
    return run_organize(services, host, evaluator, args->ops);
  }

  // Joins the first column of the rows, one per line, so no rows give an empty string. The column
  // is read as text, which is why callers cast their counts.
  std::string rows(const std::string& sql) {
    std::string out;
    infra::database::db::with_core(db(), [&](Connection& c) {
      auto stmt = c.prepare(sql);
      while (*stmt->step()) out += *stmt->get_text(0) + "\n";
    });
    return out;
  }
  // Every row an organize call can change.
  std::string tree_dump() {
    // In SQL, joining text with NULL gives NULL, so COALESCE writes a dash for a top-level parent
    // and keeps the whole line from being lost.
    return rows("SELECT 'folder ' || id || ':' || uuid || ':' || name || '<' || COALESCE(parent_folder_id, '-') || "
                "'#' || sort_order FROM list_folders ORDER BY id") +
           rows("SELECT 'list ' || id || ':' || uuid || ':' || kind || ':' || name || '<' || "
                "COALESCE(parent_folder_id, '-') || '#' || sort_order || ':' || COALESCE(query, '') FROM lists "
                "ORDER BY id") +
           rows("SELECT 'item ' || list_id || ':' || library_id || ':' || file_id || '@' || position FROM list_items "
                "ORDER BY list_id, position, file_id");
  }
  std::string journal_rows() {
    std::string out;
    infra::database::db::with_undo(db(), [&](Connection& c) {
      auto stmt = c.prepare("SELECT seq FROM journal_ops ORDER BY seq");
      while (*stmt->step()) out += std::to_string(*stmt->get_i64(0)) + " ";
    });
    return out;
  }
  // Unwraps two levels: a failed read gives error, and a journal that is not there gives none.
  std::string journal_state() {
    auto s = mutation::read_journal_state(db());
    if (!s) return "error";
    return *s ? std::string(mutation::journal_state_name(**s)) : "none";
  }
  void fail_core(const std::string& name, const std::string& when, const std::string& condition = "1") {
    // RAISE(ABORT) fails the statement that fired the trigger and undoes that statement alone. The
    // default condition 1 is true for every row. The trigger stays until it is dropped, so it also
    // stops a rollback that makes a matching write.
    core_exec(db(), "CREATE TRIGGER " + name + " " + when + " WHEN " + condition +
                        " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  }

  // The same in undo.db, where the journal lives.
  void fail_undo(const std::string& name, const std::string& when,
                 const std::string& condition = "1") {
    infra::database::db::with_undo_mut(db(), [&](Connection& c) {
      exec(c, "CREATE TRIGGER " + name + " " + when + " WHEN " + condition +
                  " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
    });
  }
  void drop_undo_trigger(const std::string& name) {
    infra::database::db::with_undo_mut(db(),
                                       [&](Connection& c) { exec(c, "DROP TRIGGER " + name); });
  }

  FakeHost host;
  FakeEvaluator evaluator;
  search_index::SearchIndexState index;
  mutation::UndoHistory history;
  infra::database::WriteGate gate;
};

}  // namespace orvane::domain::organize::testing
