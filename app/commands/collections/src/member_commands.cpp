// Members of collections and pins: adding (never past 20000), removing,
// reordering, committing a whole order, and the pin commands.
#include "member_commands.h"

#include <chrono>
#include <set>

#include "base/logging.h"
#include "database/try.h"
#include "domain_collections/collections.h"
#include "domain_collections/member_order.h"

namespace orvane::commands::collections {
namespace {

namespace dbs = infra::database;
namespace dc = domain::collections;
using dbs::Connection;
using dbs::DbError;
using json::Json;

constexpr std::int64_t kMaxMembers = 20000;
constexpr std::int64_t kPositionStep = dc::kMemberPositionStep;

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::uint32_t u32(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 0xFFFFFFFFll)); }

Reply db_reply(const Result<Json, DbError>& r) {
  if (!r) return unexpected(r.error().display());
  return *r;
}

DbError refusal(std::string text) { return DbError::other(std::move(text)); }

// Members may change only in an unlocked list that is not smart.
Result<void, DbError> check_editable(Connection& c, std::uint32_t list_id) {
  DB_TRY_ASSIGN(auto st, c.prepare("SELECT kind, locked FROM lists WHERE id = ?1"));
  DB_TRY(st.bind(1, static_cast<std::int64_t>(list_id)));
  DB_TRY_ASSIGN(bool row, st.step());
  if (!row) return {};
  DB_TRY_ASSIGN(auto kind, st.get_text(0));
  DB_TRY_ASSIGN(auto locked, st.get_i64(1));
  if (locked != 0) return unexpected(refusal("ロック中のコレクションは変更できません"));
  if (kind == "smart") return unexpected(refusal("スマートコレクションにはファイルを追加できません"));
  return {};
}

std::vector<dc::MemberKey> member_keys(const std::vector<ListKey>& keys) {
  std::vector<dc::MemberKey> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.emplace_back(k.library_id, k.file_id);
  return out;
}

Result<std::vector<ListKey>, DbError> current_order(Connection& c, std::uint32_t list_id) {
  DB_TRY_ASSIGN(auto order, dc::read_member_order(c, list_id));
  std::vector<ListKey> out;
  out.reserve(order.size());
  for (const auto& [library, file] : order) out.push_back({library, file});
  return out;
}

Result<void, DbError> write_positions(Connection& c, std::uint32_t list_id, const std::vector<ListKey>& order) {
  return dc::write_member_order(c, list_id, member_keys(order));
}

// Inserts `keys` (already distinct) after `base`; the rows really inserted.
Result<std::int64_t, DbError> insert_members(Connection& c, std::int64_t list_id, const std::vector<ListKey>& keys,
                                             std::int64_t base, std::int64_t now) {
  std::int64_t inserted = 0;
  for (std::size_t n = 0; n < keys.size(); ++n) {
    DB_TRY_ASSIGN(auto st, c.prepare_cached(
        "INSERT OR IGNORE INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
    DB_TRY(st.bind(1, list_id));
    DB_TRY(st.bind(2, static_cast<std::int64_t>(keys[n].library_id)));
    DB_TRY(st.bind(3, static_cast<std::int64_t>(keys[n].file_id)));
    DB_TRY(st.bind(4, base + kPositionStep * static_cast<std::int64_t>(n + 1)));
    DB_TRY(st.bind(5, now));
    DB_TRY_ASSIGN(auto changed, st.execute());
    inserted += changed;
  }
  return inserted;
}

}  // namespace

std::string order_fingerprint(const std::vector<ListKey>& order) {
  return dc::member_order_fingerprint(member_keys(order));
}

Reply add_collection_items(const CommandContext& ctx) {
  OI_TRY_ASSIGN(list_id, ctx.args.required<std::uint32_t>("listId"));
  OI_TRY_ASSIGN(keys, read_list_keys(ctx.args, "keys"));
  if (any_scratch_key(keys)) return unexpected(std::string(kScratchRefused));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    const auto started = std::chrono::steady_clock::now();
    auto reply = db_reply(dbs::db::with_core_mut(db, [&](Connection& c) -> Result<Json, DbError> {
      DB_TRY(check_editable(c, list_id));
      DB_TRY_ASSIGN(auto tx, c.begin());
      DB_TRY_ASSIGN(auto members, current_order(c, list_id));
      std::set<ListKey> taken(members.begin(), members.end());
      std::vector<ListKey> fresh;
      for (const auto& k : keys)
        if (taken.insert(k).second) fresh.push_back(k);
      const auto existing = static_cast<std::int64_t>(members.size());
      const auto room = static_cast<std::size_t>(std::max<std::int64_t>(0, kMaxMembers - existing));
      const bool exceeded = room < fresh.size();
      if (exceeded) fresh.resize(room);
      DB_TRY_ASSIGN(auto base_st, c.prepare("SELECT COALESCE(MAX(position), 0) FROM list_items WHERE list_id = ?1"));
      DB_TRY(base_st.bind(1, static_cast<std::int64_t>(list_id)));
      DB_TRY(base_st.step());
      DB_TRY_ASSIGN(auto base, base_st.get_i64(0));
      DB_TRY_ASSIGN(auto added, insert_members(c, list_id, fresh, base, now_seconds()));
      DB_TRY(tx.commit());
      Json r = Json::object();
      r["added"] = u32(added);
      r["total"] = u32(existing + added);
      r["limitExceeded"] = exceeded;
      return r;
    }));
    if (reply) {
      logging::record(logging::Level::Info, "orvane::commands::collections", "add_collection_items 工程別",
                      {{"list_id", std::to_string(list_id)}, {"keys", std::to_string(keys.size())},
                       {"added", (*reply)["added"].dump()},
                       {"elapsed_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - started).count())}});
    }
    return reply;
  });
}

Reply remove_collection_items(const CommandContext& ctx) {
  OI_TRY_ASSIGN(list_id, ctx.args.required<std::uint32_t>("listId"));
  OI_TRY_ASSIGN(keys, read_list_keys(ctx.args, "keys"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    if (keys.empty()) return Json(0);
    return db_reply(dbs::db::with_core_mut(db, [&](Connection& c) -> Result<Json, DbError> {
      DB_TRY(check_editable(c, list_id));
      DB_TRY_ASSIGN(auto tx, c.begin());
      std::int64_t removed = 0;
      for (const auto& k : keys) {
        DB_TRY_ASSIGN(auto st, c.prepare_cached(
            "DELETE FROM list_items WHERE list_id = ?1 AND library_id = ?2 AND file_id = ?3"));
        DB_TRY(st.bind(1, static_cast<std::int64_t>(list_id)));
        DB_TRY(st.bind(2, static_cast<std::int64_t>(k.library_id)));
        DB_TRY(st.bind(3, static_cast<std::int64_t>(k.file_id)));
        DB_TRY_ASSIGN(auto n, st.execute());
        removed += n;
      }
      DB_TRY(tx.commit());
      return Json(u32(removed));
    }));
  });
}

Reply reorder_collection_items(const CommandContext& ctx) {
  OI_TRY_ASSIGN(list_id, ctx.args.required<std::uint32_t>("listId"));
  OI_TRY_ASSIGN(moved, read_list_keys(ctx.args, "moved"));
  OI_TRY_ASSIGN(before_json, ctx.args.optional<Json>("before"));
  std::optional<ListKey> before;
  if (before_json) {
    Json wrapped = Json::object();
    wrapped["before"] = Json::array({*before_json});
    Args one("reorder_collection_items", wrapped, ctx.app);
    OI_TRY_ASSIGN(parsed, read_list_keys(one, "before"));
    before = parsed[0];
  }
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    if (moved.empty()) return Json(nullptr);
    return db_reply(dbs::db::with_core_mut(db, [&](Connection& c) -> Result<Json, DbError> {
      DB_TRY(check_editable(c, list_id));
      DB_TRY_ASSIGN(auto tx, c.begin());
      DB_TRY_ASSIGN(auto order, current_order(c, list_id));
      const std::set<ListKey> moving(moved.begin(), moved.end());
      std::vector<ListKey> block, rest;
      for (const auto& k : order) (moving.count(k) ? block : rest).push_back(k);
      auto at = rest.end();
      if (before && !moving.count(*before)) at = std::find(rest.begin(), rest.end(), *before);
      rest.insert(at, block.begin(), block.end());
      DB_TRY(write_positions(c, list_id, rest));
      DB_TRY(tx.commit());
      return Json(nullptr);
    }));
  });
}

Reply set_collection_item_order(const CommandContext& ctx) {
  OI_TRY_ASSIGN(list_id, ctx.args.required<std::uint32_t>("listId"));
  OI_TRY_ASSIGN(expected_uuid, ctx.args.optional<std::string>("expectedUuid"));
  OI_TRY_ASSIGN(expected_hash, ctx.args.optional<std::string>("expectedOrderHash"));
  OI_TRY_ASSIGN(keys, read_list_keys(ctx.args, "keys"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    return db_reply(dbs::db::with_core_mut(db, [&](Connection& c) -> Result<Json, DbError> {
      DB_TRY_ASSIGN(auto tx, c.begin());
      DB_TRY_ASSIGN(auto st, c.prepare("SELECT uuid, kind FROM lists WHERE id = ?1"));
      DB_TRY(st.bind(1, static_cast<std::int64_t>(list_id)));
      DB_TRY_ASSIGN(bool found, st.step());
      std::string uuid, kind;
      if (found) {
        DB_TRY_ASSIGN(uuid, st.get_text(0));
        DB_TRY_ASSIGN(kind, st.get_text(1));
      }
      if (expected_uuid && (!found || uuid != *expected_uuid)) {
        return unexpected(refusal("コレクションの同一性が変わりました (削除→再作成の可能性)"));
      }
      DB_TRY(check_editable(c, list_id));
      if (!found) return unexpected(refusal("コレクションが見つかりません"));
      if (kind != "collection") return unexpected(refusal("コレクションではありません (kind=" + kind + ")"));
      DB_TRY_ASSIGN(auto order, current_order(c, list_id));
      if (expected_hash && *expected_hash != order_fingerprint(order)) {
        return unexpected(refusal("コレクションが変更されたため並べ替えを中止しました"));
      }
      const std::set<ListKey> members(order.begin(), order.end());
      std::set<ListKey> seen;
      for (const auto& k : keys) {
        if (!members.count(k)) return unexpected(refusal("コレクションの内容と一致しないため並べ替えを中止しました"));
        if (!seen.insert(k).second) return unexpected(refusal("並べ替えのキーが重複しています"));
      }
      std::vector<ListKey> next = keys;
      for (const auto& k : order)
        if (!seen.count(k)) next.push_back(k);
      DB_TRY(write_positions(c, list_id, next));
      DB_TRY(tx.commit());
      return Json(u32(static_cast<std::int64_t>(next.size())));
    }));
  });
}

// ---- pins: never announced ---------------------------------------------------

Reply create_pin_with_items(const CommandContext& ctx) {
  OI_TRY_ASSIGN(name, ctx.args.required<std::string>("name"));
  OI_TRY_ASSIGN(keys, read_list_keys(ctx.args, "keys"));
  if (any_scratch_key(keys)) return unexpected(std::string(kScratchRefused));
  OI_TRY_ASSIGN(db, ctx.args.state<dbs::Db>("db"));
  OI_TRY_ASSIGN(gate, ctx.args.state<dbs::WriteGate>("gate"));
  auto shared = gate->shared();
  const auto now = now_seconds();
  const auto uuid = domain::collections::new_node_uuid();
  return db_reply(dbs::db::with_core_mut(*db, [&](Connection& c) -> Result<Json, DbError> {
    DB_TRY_ASSIGN(auto tx, c.begin());
    DB_TRY_ASSIGN(auto order_st, c.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM lists WHERE kind = 'pin'"));
    DB_TRY(order_st.step());
    DB_TRY_ASSIGN(auto order, order_st.get_i64(0));
    DB_TRY_ASSIGN(auto st, c.prepare(
        "INSERT INTO lists (uuid, kind, name, color, parent_folder_id, sort_order, created_at, updated_at) "
        "VALUES (?1, 'pin', ?2, NULL, NULL, ?3, ?4, ?4)"));
    DB_TRY(st.bind(1, std::string_view(uuid)));
    DB_TRY(st.bind(2, std::string_view(name)));
    DB_TRY(st.bind(3, order));
    DB_TRY(st.bind(4, now));
    DB_TRY(st.execute());
    const auto id = c.last_insert_rowid();
    // The n-th given key keeps position 1024 n; a repeat keeps its first place.
    for (std::size_t n = 0; n < keys.size(); ++n) {
      DB_TRY(insert_members(c, id, {keys[n]}, kPositionStep * static_cast<std::int64_t>(n), now));
    }
    DB_TRY(tx.commit());
    return Json(id <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(id) : 0u);
  }));
}

Reply list_pins(const CommandContext& ctx) {
  OI_TRY_ASSIGN(db, ctx.args.state<dbs::Db>("db"));
  return db_reply(dbs::db::with_core(*db, [](Connection& c) -> Result<Json, DbError> {
    Json out = Json::array();
    DB_TRY_ASSIGN(auto st, c.prepare(
        "SELECT l.id, l.name, (SELECT COUNT(*) FROM list_items li WHERE li.list_id = l.id) FROM lists l "
        "WHERE l.kind = 'pin' AND l.archived_at IS NULL ORDER BY l.sort_order, l.id"));
    for (;;) {
      DB_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      Json p = Json::object();
      DB_TRY_ASSIGN(auto id, st.get_u32(0));
      DB_TRY_ASSIGN(auto name, st.get_text(1));
      DB_TRY_ASSIGN(auto count, st.get_u32(2));
      p["id"] = id;
      p["name"] = name;
      p["itemCount"] = count;
      out.push_back(std::move(p));
    }
    return out;
  }));
}

Reply close_pin(const CommandContext& ctx) {
  OI_TRY_ASSIGN(list_id, ctx.args.required<std::uint32_t>("listId"));
  OI_TRY_ASSIGN(db, ctx.args.state<dbs::Db>("db"));
  OI_TRY_ASSIGN(gate, ctx.args.state<dbs::WriteGate>("gate"));
  auto shared = gate->shared();
  return db_reply(dbs::db::with_core_mut(*db, [&](Connection& c) -> Result<Json, DbError> {
    DB_TRY_ASSIGN(auto st, c.prepare("DELETE FROM lists WHERE id = ?1 AND kind = 'pin'"));
    DB_TRY(st.bind(1, static_cast<std::int64_t>(list_id)));
    DB_TRY(st.execute());
    return Json(nullptr);
  }));
}

}  // namespace orvane::commands::collections
