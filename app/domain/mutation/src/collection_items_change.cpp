// The one path of a change of a collection's members.
#include "domain_mutation/collection_items_change.h"

#include <algorithm>
#include <memory>
#include <set>
#include <variant>

#include "base/result.h"
#include "domain_collections/member_order.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/tree_change.h"

namespace orvane::domain::mutation {

namespace {

using infra::database::Connection;
using infra::database::TransactionKind;
namespace db = infra::database::db;

// The MutError is the same for each refusal; the particular cause travels beside it as the reason
// text.
MemberChangeFailure refused(std::string reason) {
  return MemberChangeFailure{MutError{MutErrorKind::Internal, kMemberChangeFailed, std::nullopt}, std::move(reason)};
}

// The lock is tested first, so a locked smart collection is reported as locked.
Result<void, DbError> check_members_editable(Connection& c, std::uint32_t list_id) {
  ORVANE_TRY(check_collection_unlocked(c, list_id));
  return check_not_smart_collection(c, list_id);
}

// Keys that are not members delete no row and are not counted, so the result can be smaller than
// the number of keys. An empty list returns 0 before the lock is looked at.
Result<std::uint32_t, DbError> remove_members(infra::database::Db& database, std::uint32_t list_id,
                                              const std::vector<ItemKey>& keys) {
  if (keys.empty()) return std::uint32_t{0};
  return db::with_core_mut(database, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    ORVANE_TRY(check_members_editable(c, list_id));
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("DELETE FROM list_items WHERE list_id = ?1 AND library_id = ?2 AND file_id = ?3"));
    std::uint32_t removed = 0;
    for (const ItemKey& k : keys) {
      stmt.reset();
      ORVANE_TRY(stmt.bind(1, std::int64_t{list_id}));
      ORVANE_TRY(stmt.bind(2, std::int64_t{k.first}));
      ORVANE_TRY(stmt.bind(3, std::int64_t{k.second}));
      ORVANE_TRY_ASSIGN(auto n, stmt.execute());
      removed += static_cast<std::uint32_t>(n);
    }
    ORVANE_TRY(tx.commit());
    return removed;
  });
}

// Gathers the moved members into one block and puts it in front of `before`. With order A, B, C,
// D, moved D, A and before C, the block is A, D and the rest is B, C, which gives B, A, D, C.
Result<void, DbError> move_members(infra::database::Db& database, std::uint32_t list_id,
                                   const std::vector<ItemKey>& moved, const std::optional<ItemKey>& before) {
  if (moved.empty()) return {};
  return db::with_core_mut(database, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY(check_members_editable(c, list_id));
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto order, collections::read_member_order(c, list_id));
    const std::set<ItemKey> moving(moved.begin(), moved.end());
    std::vector<ItemKey> block, rest;
    // The block is built from the current order and not from `moved`, so its members keep their
    // present sequence, and keys that are not members drop out.
    for (const ItemKey& k : order) (moving.count(k) ? block : rest).push_back(k);
    auto at = rest.end();
    // The block goes to the end when there is no `before`, when it is itself being moved, or when
    // it is not a member, since find then returns the end.
    if (before && !moving.count(*before)) at = std::find(rest.begin(), rest.end(), *before);
    rest.insert(at, block.begin(), block.end());
    ORVANE_TRY(collections::write_member_order(c, list_id, rest));
    ORVANE_TRY(tx.commit());
    return {};
  });
}

// Runs the change directly, with no undo record. Each case fills just the outcome fields that
// belong to its kind; the others keep their defaults.
Result<MemberChangeOutcome, MemberChangeFailure> write_unjournalled(infra::database::Db& database,
                                                                   const MemberChangeRequest& request) {
  MemberChangeOutcome outcome;
  switch (request.kind) {
    case MemberChangeKind::Add: {
      auto added = add_collection_items_checked(database, request.list_id, request.keys, request.expected_uuid);
      if (!added) return unexpected(refused(added.error().display()));
      outcome.added = added->added;
      outcome.total = added->total;
      outcome.limit_exceeded = added->limit_exceeded;
      return outcome;
    }
    case MemberChangeKind::Remove: {
      auto removed = remove_members(database, request.list_id, request.keys);
      if (!removed) return unexpected(refused(removed.error().display()));
      outcome.removed = *removed;
      return outcome;
    }
    case MemberChangeKind::Move: {
      if (auto moved = move_members(database, request.list_id, request.keys, request.before); !moved)
        return unexpected(refused(moved.error().display()));
      return outcome;
    }
    case MemberChangeKind::Order: {
      auto written = write_item_order(database, request.list_id, request.expected_uuid, request.expected_hash,
                                      request.keys);
      if (!written) return unexpected(refused(written.error().display()));
      outcome.ordered = *written;
      return outcome;
    }
  }
  return outcome;
}

// Runs the change as a tree step through the undo history. The steps name the collection by uuid,
// so the list id is turned into one first, and a list without a uuid is refused.
Result<MemberChangeOutcome, MemberChangeFailure> journal_own_change(infra::database::Db& database,
                                                                   const MemberChangeRequest& request,
                                                                   UndoHistory& history) {
  auto uuid = collection_node_uuid(database, true, request.list_id);
  if (!uuid) return unexpected(refused(uuid.error().display()));
  if (!*uuid) return unexpected(refused("コレクションが見つかりません"));
  // Shared because the add step gets a copy of the pointer when it is built, and its numbers are
  // read here after the run. For a removal or a reorder nothing else receives it and its defaults
  // are read.
  auto report = std::make_shared<AddOutcome>();
  std::vector<TreeStep> steps;
  switch (request.kind) {
    case MemberChangeKind::Add: steps.push_back(add_items_step(database, **uuid, request.keys, report)); break;
    case MemberChangeKind::Remove: steps.push_back(remove_items_step(database, **uuid, request.keys)); break;
    case MemberChangeKind::Order: steps.push_back(item_order_step(database, **uuid, request.keys)); break;
    // A move has no step here, so it is refused before anything runs; write_unjournalled is the
    // path that carries it out.
    case MemberChangeKind::Move: return unexpected(refused("a move is not journalled"));
  }
  auto ran = run_tree_change_journaled(database, history, std::move(steps), request.failure);
  if (!ran) return unexpected(MemberChangeFailure{ran.error(), std::string(ran.error().message)});
  MemberChangeOutcome outcome;
  // The run can succeed without giving a record, and then there is no undo step to report.
  outcome.undo_step_made = !ran->empty();
  // Removed members are counted from the records that the run returned, not from the request, so
  // the number is what was recorded as removed.
  for (const OpRecord& record : *ran)
    if (const auto* removal = std::get_if<CollectionRemove>(&record))
      outcome.removed += static_cast<std::uint32_t>(removal->items.size());
  outcome.added = report->added;
  outcome.total = report->total;
  outcome.limit_exceeded = report->limit_exceeded;
  return outcome;
}

}  // namespace

Result<MemberChangeOutcome, MemberChangeFailure> change_collection_items(infra::database::Db& database,
                                                                       const MemberChangeRequest& request,
                                                                       const Journalling& journalling) {
  // Starts as a refusal that stands for any mode other than None and OwnChange. Such a change is
  // not run here and returns this reason.
  Result<MemberChangeOutcome, MemberChangeFailure> done = unexpected(refused("a step is run by its batch"));
  if (journalling.mode == ChangeJournal::None) done = write_unjournalled(database, request);
  else if (journalling.mode == ChangeJournal::OwnChange) done = journal_own_change(database, request, *journalling.history);
  // Announced only after success, so listeners are not told of a refused change. A success that
  // changed nothing, such as a removal with no keys, is announced too.
  if (done && request.announcer) {
    MutationBroadcastPlan plan;
    plan.collections = true;
    request.announcer->announce(plan);
  }
  return done;
}

}  // namespace orvane::domain::mutation
