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

namespace orvane::commands::collections {
namespace {

namespace dbs = infra::database;
namespace dc = domain::collections;
namespace mut = domain::mutation;
using dbs::Connection;
using dbs::DbError;
using json::Json;

constexpr std::int64_t kPositionStep = dc::kMemberPositionStep;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Reply db_reply(const Result<Json, DbError>& r) {
  if (!r) return unexpected(r.error().display());
  return *r;
}

std::vector<dc::MemberKey> member_keys(const std::vector<ListKey>& keys) {
  std::vector<dc::MemberKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.emplace_back(k.library_id, k.file_id);
  return out;
}

// Inserts `keys` (already distinct) after `base`; the rows really inserted.
Result<std::int64_t, DbError> insert_members(Connection& c, std::int64_t list_id, const std::vector<ListKey>& keys,
                                             std::int64_t base, std::int64_t now) {
  std::int64_t inserted = 0;
  for (std::size_t n = 0; n < keys.size(); ++n) {
    ORVANE_TRY_ASSIGN(auto st, c.prepare_cached(
        "INSERT OR IGNORE INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
    ORVANE_TRY(st.bind(1, list_id));
    ORVANE_TRY(st.bind(2, static_cast<std::int64_t>(keys[n].library_id)));
    ORVANE_TRY(st.bind(3, static_cast<std::int64_t>(keys[n].file_id)));
    ORVANE_TRY(st.bind(4, base + kPositionStep * static_cast<std::int64_t>(n + 1)));
    ORVANE_TRY(st.bind(5, now));
    ORVANE_TRY_ASSIGN(auto changed, st.execute());
    inserted += changed;
  }
  return inserted;
}

}  // namespace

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
  auto shared = gate->shared();
  domain::change_events::ProgramAnnouncer announcer(ctx.app);
  request.announcer = &announcer;
  auto changed = mut::change_collection_items(*db, request, mut::Journalling::none());
  if (!changed) return unexpected(std::move(changed.error().reason));
  return *changed;
}

std::vector<mut::ItemKey> item_keys(const std::vector<ListKey>& keys) {
  std::vector<mut::ItemKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.emplace_back(k.library_id, k.file_id);
  return out;
}

}  // namespace

Reply add_collection_items(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list_id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto keys, read_list_keys(ctx.args, "keys"));
  if (any_scratch_key(keys)) return unexpected(std::string(kScratchRefused));
  const auto started = std::chrono::steady_clock::now();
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
  return Json(removed.removed);
}

Reply reorder_collection_items(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list_id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto moved, read_list_keys(ctx.args, "moved"));
  ORVANE_TRY_ASSIGN(auto before_json, ctx.args.optional<Json>("before"));
  std::optional<mut::ItemKey> before;
  if (before_json) {
    Json wrapped = Json::object();
    wrapped["before"] = Json::array({*before_json});
    Args one("reorder_collection_items", wrapped, ctx.app);
    ORVANE_TRY_ASSIGN(auto parsed, read_list_keys(one, "before"));
    before = mut::ItemKey{parsed[0].library_id, parsed[0].file_id};
  }
  ORVANE_TRY_ASSIGN(auto done, change_members(ctx, {mut::MemberChangeKind::Move, list_id, item_keys(moved), before, {}, {}, nullptr}));
  (void)done;
  return Json(nullptr);
}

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
  auto shared = gate->shared();
  const auto now = now_seconds();
  const auto uuid = domain::collections::new_node_uuid();
  return db_reply(dbs::db::with_core_mut(*db, [&](Connection& c) -> Result<Json, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    ORVANE_TRY_ASSIGN(auto order_st, c.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM lists WHERE kind = 'pin'"));
    ORVANE_TRY(order_st.step());
    ORVANE_TRY_ASSIGN(auto order, order_st.get_i64(0));
    ORVANE_TRY_ASSIGN(auto st, c.prepare(
        "INSERT INTO lists (uuid, kind, name, color, parent_folder_id, sort_order, created_at, updated_at) "
        "VALUES (?1, 'pin', ?2, NULL, NULL, ?3, ?4, ?4)"));
    ORVANE_TRY(st.bind(1, std::string_view(uuid)));
    ORVANE_TRY(st.bind(2, std::string_view(name)));
    ORVANE_TRY(st.bind(3, order));
    ORVANE_TRY(st.bind(4, now));
    ORVANE_TRY(st.execute());
    const auto id = c.last_insert_rowid();
    // The n-th given key keeps position 1024 n; a repeat keeps its first place.
    for (std::size_t n = 0; n < keys.size(); ++n) {
      ORVANE_TRY(insert_members(c, id, {keys[n]}, kPositionStep * static_cast<std::int64_t>(n), now));
    }
    ORVANE_TRY(tx.commit());
    return Json(id <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(id) : 0u);
  }));
}

Reply list_pins(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  return db_reply(dbs::db::with_core(*db, [](Connection& c) -> Result<Json, DbError> {
    Json out = Json::array();
    ORVANE_TRY_ASSIGN(auto st, c.prepare(
        "SELECT l.id, l.name, (SELECT COUNT(*) FROM list_items li WHERE li.list_id = l.id) FROM lists l "
        "WHERE l.kind = 'pin' AND l.archived_at IS NULL ORDER BY l.sort_order, l.id"));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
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

Reply close_pin(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list_id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  auto shared = gate->shared();
  return db_reply(dbs::db::with_core_mut(*db, [&](Connection& c) -> Result<Json, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("DELETE FROM lists WHERE id = ?1 AND kind = 'pin'"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(list_id)));
    ORVANE_TRY(st.execute());
    return Json(nullptr);
  }));
}

}  // namespace orvane::commands::collections
