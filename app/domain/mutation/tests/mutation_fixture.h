#pragma once
// Two libraries with files, a small tag tree, a plain and a smart collection,
// the live index and the undo step: what a journalled change on sounds needs.
// `dump()` prints every table a change can touch, so a test can compare whole
// states before and after.
#include <string>
#include <vector>

#include "domain_mutation/change_announcer.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/sound_changes.h"
#include "domain_mutation/undo_history.h"
#include "journal_state_word.h"
#include "search_index/state.h"
#include "tags_fixture.h"

namespace orvane::domain::mutation::testing {

using infra::database::Connection;
using namespace infra::database::testing;

// Two libraries (files 1-3 and 1-2, file 1:2 rated 2), tags A, B and A1
// below A, collection 10 ("c10") and smart collection 11 ("s11", query "old").
inline void seed_catalogue(Db& db) {
  for (int lib : {1, 2}) {
    add_library(db, lib, lib_uuid(lib), "Lib" + std::to_string(lib));
    for (int f = 1; f <= (lib == 1 ? 3 : 2); ++f) {
      lib_exec(db, lib_uuid(lib),
               "INSERT INTO files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
               "VALUES (" + std::to_string(f) + ", 'f" + std::to_string(f) + ".wav', 'f" + std::to_string(f) +
                   ".wav', 'wav', 1, 0, 0)");
    }
  }
  core_exec(db, "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) VALUES "
                "(1, 'A', NULL, 0, 0, 't1'), (2, 'B', NULL, 1, 0, 't2'), (3, 'A1', 1, 0, 0, 't3')");
  core_exec(db, "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at) "
                "VALUES (10, 'c10', 'collection', 'Coll', 0, 0)");
  core_exec(db, "INSERT INTO lists (id, uuid, kind, name, query, created_at, updated_at) "
                "VALUES (11, 's11', 'smart', 'Smart', 'old', 0, 0)");
  lib_exec(db, lib_uuid(1), "UPDATE files SET rating = 2 WHERE id = 2");
}

inline std::string core_rows(Db& db, const std::string& sql) {
  std::string out;
  infra::database::db::with_core(db, [&](Connection& c) {
    auto stmt = c.prepare(sql);
    while (*stmt->step()) out += *stmt->get_text(0) + "\n";
  });
  return out;
}

// Every row a change on sounds, collections or watch flags can touch.
inline std::string dump_catalogue(Db& db) {
  std::string out;
  for (int lib : {1, 2}) {
    auto read = infra::database::db::with_library(db, lib_uuid(lib), [&](Connection& c) -> Result<void, DbError> {
      auto tags = c.prepare("SELECT file_id, tag_id FROM lib.file_tags ORDER BY 1, 2");
      while (*tags->step()) {
        out += "tag " + std::to_string(lib) + ":" + std::to_string(*tags->get_i64(0)) + ":" +
               std::to_string(*tags->get_i64(1)) + "\n";
      }
      auto stmt = c.prepare("SELECT id, rating FROM lib.files ORDER BY id");
      while (*stmt->step()) {
        out += "rating " + std::to_string(lib) + ":" + std::to_string(*stmt->get_i64(0)) + "=" +
               std::to_string(*stmt->get_i64(1)) + "\n";
      }
      return {};
    });
    if (!read) out += "unreadable " + std::to_string(lib) + "\n";
  }
  out += core_rows(db, "SELECT 'item ' || list_id || ':' || library_id || ':' || file_id || '@' || position || "
                       "'/' || added_at FROM list_items ORDER BY 1");
  out += core_rows(db, "SELECT 'list ' || id || ':' || uuid || ':' || COALESCE(query, '-') || ':' || locked "
                       "FROM lists ORDER BY id");
  out += core_rows(db, "SELECT 'watch ' || id || '=' || watch_enabled FROM libraries ORDER BY id");
  return out;
}

// Keeps every plan a change told, in order.
struct RecordingAnnouncer final : ChangeAnnouncer {
  void announce(const MutationBroadcastPlan& plan) override { plans.push_back(plan); }
  std::vector<MutationBroadcastPlan> plans;
};

class MutationTest : public tags::testing::TagsTest {
 protected:
  void SetUp() override {
    TagsTest::SetUp();
    seed_catalogue(db());
  }

  std::string dump() { return dump_catalogue(db()); }

  std::string journal_state() {
    auto s = read_journal_state(db());
    if (!s) return "error";
    return *s ? std::string(journal_state_name(**s)) : "none";
  }
  // Number of journal rows still holding an undo or redo part.
  std::int64_t open_parts() {
    std::int64_t n = 0;
    infra::database::db::with_undo(db(), [&](Connection& c) {
      auto stmt = c.prepare("SELECT COUNT(*) FROM journal_ops WHERE undo_payload IS NOT NULL OR redo_payload IS NOT NULL");
      (void)stmt->step();
      n = *stmt->get_i64(0);
    });
    return n;
  }
  // Makes a statement on a library table fail from now on.
  void fail_library(int lib, const std::string& when, const std::string& table) {
    lib_exec(db(), lib_uuid(lib), "CREATE TRIGGER lib.fail_" + when + " BEFORE " + when + " ON " + table +
                                      " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  }
  void fail_core(const std::string& name, const std::string& when, const std::string& table) {
    core_exec(db(), "CREATE TRIGGER " + name + " BEFORE " + when + " ON " + table +
                        " BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  }

  search_index::SearchIndexState index;
  UndoHistory history;
};

// One journalled change of three records, as a command-line verb makes it:
// tag B on two sounds, rating 4 on two sounds, two sounds into collection 10.
// Returns false where a step failed.
inline bool run_three_record_change(Db& db, search_index::SearchIndexState& index, UndoHistory& history) {
  auto session = begin_journal(db);
  if (!session) return false;
  std::vector<OpRecord> records;
  auto tags = apply_tag_changes(db, *session, index, 1, {{1, 1}, {2, 1}}, {2}, {}, true);
  if (!tags) return false;
  records.push_back(tags->record);

  Ratings ratings{{{1, 2, 2, 4}, {2, 2, 0, 4}}};
  if (!journal_put_op(db, *session, 2, ratings)) return false;
  auto rated = write_rating(db, {{2, 1, 0}, {2, 2, 0}}, 4);
  if (!rated || !rated->failures.empty()) return false;
  if (!journal_commit_op(db, *session, 2, ratings)) return false;
  records.push_back(ratings);

  CollectionAdd add{10, "c10", {{1, 1, 0, 100}, {2, 2, 1, 100}}};
  if (!journal_put_op(db, *session, 3, add)) return false;
  if (!insert_list_items(db, 10, add.items, std::string("c10"))) return false;
  if (!journal_commit_op(db, *session, 3, add)) return false;
  records.push_back(add);

  if (!set_journal_state(db, *session, JournalState::Applied)) return false;
  history.set(std::move(records));
  return true;
}

}  // namespace orvane::domain::mutation::testing
