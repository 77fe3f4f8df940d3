// Members of collections and pins: adding (never past 20000), removing,
// reordering, committing a whole order, and the pin commands.
#include "member_commands.h"

#include <chrono>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "domain_collections/collections.h"
#include "domain_collections/member_order.h"
#include "domain_change_events/program_announcer.h"
#include "domain_mutation/collection_items_change.h"
#include "domain_mutation/pins.h"

namespace orvane::commands::collections {
namespace {

namespace dbs = infra::database;
namespace dc = domain::collections;
namespace mut = domain::mutation;
using dbs::Connection;
using dbs::DbError;
using json::Json;

// Turns a database result into a command reply, with the error reduced to its display text.
Reply db_reply(const Result<Json, DbError>& r) {
  if (!r) return unexpected(r.error().display());
  return *r;
}

// Keeps order and duplicates as they are; the fingerprint is computed from this sequence.
std::vector<dc::MemberKey> member_keys(const std::vector<ListKey>& keys) {
  std::vector<dc::MemberKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.emplace_back(k.library_id, k.file_id);
  return out;
}

}  // namespace

// Depends on the order as well as the members: "1:5,1:7" and "1:7,1:5" are different inputs to the
// hash.
std::string order_fingerprint(const std::vector<ListKey>& order) {
  return dc::member_order_fingerprint(member_keys(order));
}

namespace {

// Runs one member change of the domain, unjournalled, under the write gate;
// the domain tells the windows "collections" once it succeeded.
Result<mut::MemberChangeOutcome, std::string> change_members(const CommandContext& ctx,
                                                             mut::MemberChangeRequest request) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  // Held until the function returns, so the check for a gone collection and the change itself run
  // under the same hold of the gate.
  auto shared = gate->shared();
  ORVANE_TRY(refuse_gone_node(*db, "collection", request.list_id));
  domain::change_events::ProgramAnnouncer announcer(ctx.app);
  // The announcer lives on this stack frame. The request was taken by value and ends here too, so
  // the pointer does not outlive what it points to.
  request.announcer = &announcer;
  auto changed = mut::change_collection_items(*db, request, mut::Journalling::none());
  // Only the reason text reaches the caller; an error from the domain carries no further detail
  // into the reply.
  if (!changed) return unexpected(std::move(changed.error().reason));
  return *changed;
}

// The counterpart of member_keys for the mutation domain. The sequence is kept, because moving and
// ordering depend on it.
std::vector<mut::ItemKey> item_keys(const std::vector<ListKey>& keys) {
  std::vector<mut::ItemKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.emplace_back(k.library_id, k.file_id);
  return out;
}

}  // namespace

// Adds sounds to a collection and reports what the domain did, so `added` comes from its outcome
// and not from the number of keys sent.
Reply add_collection_items(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list_id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto keys, read_list_keys(ctx.args, "keys"));
  // A single scratch key refuses the whole call before anything is written; the other keys are not
  // added on their own.
  if (any_scratch_key(keys)) return unexpected(std::string(kScratchRefused));
  const auto started = std::chrono::steady_clock::now();
  // The request is filled by position: kind, collection, keys, the anchor for a move, the two
  // expectations for a whole order, and the announcer. The null announcer is replaced in
  // change_members. A field inserted in the middle of the struct would shift the values in all
  // four member commands.
  ORVANE_TRY_ASSIGN(auto added, change_members(ctx, {mut::MemberChangeKind::Add, list_id, item_keys(keys), {}, {}, {}, nullptr}));
  logging::record(logging::Level::Info, "orvane::commands::collections", "add_collection_items 工程別",
                  {{"list_id", std::to_string(list_id)}, {"keys", std::to_string(keys.size())},
                   {"added", std::to_string(added.added)},
                   {"elapsed_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     std::chrono::steady_clock::now() - started).count())}});
  Json r = Json::object();
  r["added"] = added.added;
  r["total"] = added.total;
  r["limitExceeded"] = added.limit_exceeded;
  return r;
}

Reply remove_collection_items(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list_id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto keys, read_list_keys(ctx.args, "keys"));
  ORVANE_TRY_ASSIGN(auto removed,
                change_members(ctx, {mut::MemberChangeKind::Remove, list_id, item_keys(keys), {}, {}, {}, nullptr}));
  // The reply is the bare value of the outcome, not an object as it is for adding.
  return Json(removed.removed);
}

Reply reorder_collection_items(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list_id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto moved, read_list_keys(ctx.args, "moved"));
  ORVANE_TRY_ASSIGN(auto before_json, ctx.args.optional<Json>("before"));
  // Stays empty when the caller names no anchor, and is passed to the domain that way.
  std::optional<mut::ItemKey> before;
  if (before_json) {
    Json wrapped = Json::object();
    // read_list_keys reads arrays, so the single anchor is wrapped in an array of one. This way it
    // goes through the same parsing as the moved keys, and an error names this command.
    wrapped["before"] = Json::array({*before_json});
    Args one("reorder_collection_items", wrapped, ctx.app);
    ORVANE_TRY_ASSIGN(auto parsed, read_list_keys(one, "before"));
    // One element went in and a parse failure has already returned, so the first entry is the
    // anchor.
    before = mut::ItemKey{parsed[0].library_id, parsed[0].file_id};
  }
  ORVANE_TRY_ASSIGN(auto done, change_members(ctx, {mut::MemberChangeKind::Move, list_id, item_keys(moved), before, {}, {}, nullptr}));
  (void)done;
  return Json(nullptr);
}

// Commits a complete order. The expected uuid and order hash are optional and travel to the domain
// in the request; nothing is compared here, so a refusal comes back as the error of
// change_members.
Reply set_collection_item_order(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list_id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto expected_uuid, ctx.args.optional<std::string>("expectedUuid"));
  ORVANE_TRY_ASSIGN(auto expected_hash, ctx.args.optional<std::string>("expectedOrderHash"));
  ORVANE_TRY_ASSIGN(auto keys, read_list_keys(ctx.args, "keys"));
  ORVANE_TRY_ASSIGN(auto ordered, change_members(ctx, {mut::MemberChangeKind::Order, list_id, item_keys(keys), {},
                                              expected_uuid, expected_hash, nullptr}));
  return Json(ordered.ordered);
}

// ---- pins: never announced ---------------------------------------------------

Reply create_pin_with_items(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto keys, read_list_keys(ctx.args, "keys"));
  if (any_scratch_key(keys)) return unexpected(std::string(kScratchRefused));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  // Pins do not go through change_members, so the gate is taken here, and it stays held while the
  // pin is created with its items.
  auto shared = gate->shared();
  auto created = mut::create_pin(*db, name, item_keys(keys));
  if (!created) return unexpected(created.error().display());
  return Json(*created);
}

Reply list_pins(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  return db_reply(dbs::db::with_core(*db, [](Connection& c) -> Result<Json, DbError> {
    Json out = Json::array();
    // The inner count gives 0 for a pin without items, where a plain join would drop the pin.
    // Archived pins are left out, and the id settles the order of pins with equal sort_order.
    ORVANE_TRY_ASSIGN(auto st, c.prepare(
        "SELECT l.id, l.name, (SELECT COUNT(*) FROM list_items li WHERE li.list_id = l.id) FROM lists l "
        "WHERE l.kind = 'pin' AND l.archived_at IS NULL ORDER BY l.sort_order, l.id"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
      // A step without a row ends the list, so having no pins yields an empty array and no error.
      if (!row) break;
      Json p = Json::object();
      ORVANE_TRY_ASSIGN(auto id, st.get_u32(0));
      ORVANE_TRY_ASSIGN(auto name, st.get_text(1));
      ORVANE_TRY_ASSIGN(auto count, st.get_u32(2));
      p["id"] = id;
      p["name"] = name;
      p["itemCount"] = count;
      out.push_back(std::move(p));
    }
    return out;
  }));
}

// Closing can be repeated: the reply is null whether or not a pin was there, and only a database
// error fails.
Reply close_pin(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list_id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  auto shared = gate->shared();
  // No pin with the id (a collection, a list that is gone) is no failure.
  auto closed = mut::close_pin(*db, list_id);
  if (!closed) return unexpected(closed.error().display());
  return Json(nullptr);
}

}  // namespace orvane::commands::collections
