#pragma once
// Changing a collection's members: the one path behind the window's member
// commands and the assistant's single member tools. What a face does
// differently is an option: the window journals nothing and writes through
// the same guarded writers (the capped add, the checked order) the engine's
// member steps use; the assistant's tools journal a change of their own,
// made the undo step, through those steps (`add_items_step`,
// `remove_items_step`, `item_order_step` in tree_change.h), which batches,
// plans and the command line's tree verbs run inside their own change. The
// change is told to the caller's announcer, if it gives one, once it is done.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_announcer.h"
#include "domain_mutation/change_journal.h"
#include "domain_mutation/collection_items.h"
#include "domain_mutation/mut_error.h"

namespace orvane::domain::mutation {

enum class MemberChangeKind {
  Add,     // new keys appended within the cap; repeats and members passed over
  Remove,  // the keys taken out; keys that are no members passed over
  Move,    // the members among the keys, as a block in their current order, before `before` (else last)
  Order,   // the keys first, the other members after them (`write_item_order`)
};

inline constexpr std::string_view kMemberChangeFailed = "failed to change the collection's items";

struct MemberChangeRequest {
  MemberChangeKind kind = MemberChangeKind::Add;
  std::uint32_t list_id = 0;
  std::vector<ItemKey> keys;
  std::optional<ItemKey> before;               // Move
  std::optional<std::string> expected_uuid;    // Add, Order: refused when the collection was replaced
  std::optional<std::string> expected_hash;    // Order: refused when the order changed meanwhile
  ChangeAnnouncer* announcer = nullptr;        // told "collections" once the change succeeded
  std::string_view failure = kMemberChangeFailed;  // an own change's error message
};

struct MemberChangeOutcome {
  std::uint32_t added = 0;
  std::uint32_t total = 0;    // Add: members after the add
  std::uint32_t removed = 0;
  std::uint32_t ordered = 0;  // Order: members written
  bool limit_exceeded = false;
  bool undo_step_made = false;  // ChangeJournal::OwnChange
};

struct MemberChangeFailure {
  MutError error;
  std::string reason;  // the database's or the step's own text, what the window shows
};

// Journalling None or OwnChange (a Step is refused: a batch or a plan runs
// the member steps in its change; an own change cannot Move). Errors:
// Internal "failed to change the collection's items" with the refusal's text
// in `reason` (a locked, smart or replaced collection, a scratch key, a
// changed order, a key that is no member, ...); an own change's are the
// journal runner's, with the request's `failure` message.
[[nodiscard]] Result<MemberChangeOutcome, MemberChangeFailure> change_collection_items(
    infra::database::Db& db, const MemberChangeRequest& request, const Journalling& journalling);

}  // namespace orvane::domain::mutation
