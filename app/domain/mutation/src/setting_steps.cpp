/*
 * Builds tree steps, closures that capture a request now and carry it out later, when they are
 * called with a journal session and a sequence number. A run yields either the OpRecord of the
 * change or a StepFailure. The library set and watch flag steps journal for themselves: put the
 * record, write, commit the record, and undo the write if that commit fails. Node creation and
 * smart query edits hand the same duty to shared functions through Journalling::step. Each closure
 * holds the database by reference, so the database must outlive the step.
 */
#include <algorithm>

#include "base/clock.h"
#include "base/result.h"
#include "domain_collections/collections.h"
#include "domain_mutation/node_create.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/smart_rule_change.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;

namespace {

// In these steps partial becomes true only when an undo has failed or a called function reported
// it.
StepFailure failure(std::string message, bool partial = false) { return StepFailure{std::move(message), {}, partial}; }

// Commits the step's record; on failure puts the old value back with `undo`.
template <typename Undo>
Result<OpRecord, StepFailure> commit_or_take_back(Db& database, JournalSession& session, std::uint32_t seq,
                                                  OpRecord record, Undo undo) {
  // The write is already in the database here, so a failed commit may not just return. The undo
  // runs first, and if it errors too, both messages are joined and partial is set because the new
  // value may still be stored.
  auto committed = commit_tree_step(database, session, seq, record);
  if (committed) return record;
  Result<bool, DbError> back = undo();
  if (!back) return unexpected(failure(committed.error() + "; self-compensate failed: " + back.error().display(), true));
  return unexpected(failure(committed.error()));
}

}  // namespace

// The arguments are moved into the request when the step is built, and the lambda is not mutable,
// so a run leaves the request unchanged.
TreeStep node_create_step(Db& database, std::string kind, std::string uuid, std::string name,
                          std::optional<std::string> parent_uuid, std::optional<std::string> query) {
  return [&database, request = NodeCreateRequest{std::move(kind), std::move(uuid), std::move(name), std::nullopt,
                                                 std::move(parent_uuid), std::move(query), {}}](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    // The live index follows once the whole tree change is in (its runner's work).
    auto created = create_node(database, nullptr, request, Journalling::step(session, seq));
    // The partial flag is passed on as reported, so the step's caller still learns that a failed
    // creation left something behind.
    if (!created) return unexpected(failure(created.error().reason, created.error().partial));
    return OpRecord{std::move(created->record)};
  };
}

// One record holds both the before and the after state, so it serves the journal, the write
// (false) and the undo (true) alike.
TreeStep library_set_step(Db& database, std::optional<LibrarySetSnap> before, std::optional<LibrarySetSnap> after,
                          std::vector<OrderChange> orders) {
  return [&database, record = OpRecord{LibrarySet{std::move(before), std::move(after), std::move(orders)}}](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    // The record goes in before the write. If it cannot be stored, the step ends with the library
    // set untouched.
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(failure("journal record failed: " + put.error().display()));
    }
    auto written = restore_library_set(database, record, false);
    if (!written) return unexpected(failure(written.error()));
    // An error means the call itself failed; a plain false means it ran but did not apply the
    // record, which is reported as a conflict.
    if (!*written) return unexpected(failure("the library set changed meanwhile, or the name is taken"));
    auto committed = commit_tree_step(database, session, seq, record);
    if (committed) return record;
    auto back = restore_library_set(database, record, true);
    if (!back) return unexpected(failure(committed.error() + "; self-compensate failed: " + back.error(), true));
    return unexpected(failure(committed.error()));
  };
}

// The old query is read when the step runs, not when it is built, so the record reflects edits
// made by earlier steps.
TreeStep smart_query_step(Db& database, std::string uuid, std::string new_query) {
  return [&database, uuid = std::move(uuid), new_query = std::move(new_query)](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    using Row = std::optional<std::pair<std::int64_t, std::optional<std::string>>>;  // id, query when smart
    auto found = db::with_core(database, [&](Connection& c) -> Result<Row, DbError> {
      // The CASE gives NULL for a list of another kind, which separates three outcomes: no row, a
      // row without a query, and a row with the smart query. The checks after the read handle them
      // in that order.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, CASE WHEN kind = 'smart' THEN query END FROM lists WHERE uuid = ?1"));
      ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return Row();
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto query, stmt.get_opt_text(1));
      return Row(std::pair{id, std::move(query)});
    });
    if (!found) return unexpected(failure(found.error().display()));
    if (!*found) return unexpected(failure("the smart collection no longer exists"));
    if (!(*found)->second) return unexpected(failure("the collection is not a smart collection"));
    const std::string old_query = *(*found)->second;
    // An unchanged query succeeds with an empty TagChanges record and puts nothing in the journal.
    // This comes before validation, so a stored query is not validated again when it is kept.
    if (old_query == new_query) return OpRecord{TagChanges{}};
    if (auto valid = collections::validate_smart_query_json(new_query); !valid) {
      return unexpected(failure(valid.error().display()));
    }
    auto changed = change_smart_rule(database, {uuid, old_query, new_query}, Journalling::step(session, seq));
    if (!changed) return unexpected(failure(changed.error().reason, changed.error().partial));
    // The double dereference relies on the equality check above: change_smart_rule returns an
    // empty optional only when both rules are equal, and that case has already left.
    return OpRecord{std::move(**changed)};
  };
}

TreeStep watch_flag_step(Db& database, std::string uuid, bool enabled) {
  return [&database, uuid = std::move(uuid), enabled](JournalSession& session,
                                                      std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    using Row = std::optional<bool>;
    auto found = db::with_core(database, [&](Connection& c) -> Result<Row, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT watch_enabled FROM libraries WHERE uuid = ?1"));
      ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return Row();
      ORVANE_TRY_ASSIGN(bool on, stmt.get_bool(0));
      return Row(on);
    });
    if (!found) return unexpected(failure(found.error().display()));
    if (!*found) return unexpected(failure("the library no longer exists"));
    // As with an unchanged query, the empty record means there was nothing to do and no journal
    // entry is made.
    if (**found == enabled) return OpRecord{TagChanges{}};
    // With false stored and true requested, the record is {uuid, false, true}, the write goes from
    // false to true, and the undo swaps the two values to go from true to false.
    WatchSet record{uuid, **found, enabled};
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(failure("journal record failed: " + put.error().display()));
    }
    auto written = restore_watch_enabled(database, uuid, **found, enabled);
    if (!written) return unexpected(failure(written.error().display()));
    if (!*written) return unexpected(failure("the library no longer exists"));
    return commit_or_take_back(database, session, seq, record,
                               [&] { return restore_watch_enabled(database, uuid, enabled, **found); });
  };
}

}  // namespace orvane::domain::mutation
