// The assistant's own creations of this run.
#include "mcp_tools/own_registry.h"

#include "base/logging.h"
#include "base/result.h"

namespace orvane::mcp_tools {

namespace {

using infra::database::Connection;
using infra::database::DbError;
using CurrentIds = std::vector<std::pair<std::string, std::optional<std::uint32_t>>>;

// One pair for each uuid, in the order given, with no id where the row is gone. The table name is
// joined into the SQL because a table cannot be a bound parameter; it must come from the fixed
// names in follow_catalogue.
Result<CurrentIds, DbError> current_ids(Connection& c, std::string_view table, const std::vector<std::string>& uuids) {
  CurrentIds out;
  if (uuids.empty()) return out;
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM " + std::string(table) + " WHERE uuid = ?1"));
  for (const auto& uuid : uuids) {
    // The statement is used again for each uuid, and SQLite refuses a new binding on one that was
    // stepped and not reset.
    stmt.reset();
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool found, stmt.step());
    std::optional<std::uint32_t> id;
    if (found) {
      ORVANE_TRY_ASSIGN(id, stmt.get_u32(0));
    }
    out.emplace_back(uuid, id);
  }
  return out;
}

// Which of `ids` a row holds.
Result<std::vector<std::uint32_t>, DbError> held_ids(Connection& c, std::string_view table,
                                                    const std::vector<std::uint32_t>& ids) {
  std::vector<std::uint32_t> out;
  if (ids.empty()) return out;
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT 1 FROM " + std::string(table) + " WHERE id = ?1"));
  for (auto id : ids) {
    stmt.reset();
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool found, stmt.step());
    if (found) out.push_back(id);
  }
  return out;
}

}  // namespace

// Moves the record of a uuid to another row id, or to none, and keeps three maps in step: records
// by uuid, uuids by live id, and vacated ids. The caller must hold the part's mutex. If A sits at
// 7 and its row goes, 7 leaves uuid_at and vacated[7] becomes A; if A returns as 9, uuid_at[9]
// becomes A.
void McpOwnRegistry::bind(Part& part, const std::string& uuid, std::optional<std::uint32_t> id) {
  auto record = part.by_uuid.find(uuid);
  // An unknown uuid is ignored; only put makes records.
  if (record == part.by_uuid.end()) return;
  if (record->second.id == id) {
    if (id) part.vacated.erase(*id);
    return;
  }
  if (const auto old = record->second.id) {
    // The old id may have been given to another record in the meantime. Erasing it without
    // comparing the uuid would cut that record off.
    auto at = part.uuid_at.find(*old);
    if (at != part.uuid_at.end() && at->second == uuid) part.uuid_at.erase(at);
    // Gone from the catalogue: its old id tells "no longer there" until another node takes it.
    if (!id && !part.uuid_at.contains(*old)) part.vacated[*old] = uuid;
  }
  record->second.id = id;
  if (!id) return;
  part.vacated.erase(*id);
  // One row holds one node: whatever was recorded there before has moved or gone.
  if (auto at = part.uuid_at.find(*id); at != part.uuid_at.end() && at->second != uuid) {
    // The displaced record loses its id but not its name or its smart mark, so a later bind can
    // place it again.
    if (auto other = part.by_uuid.find(at->second); other != part.by_uuid.end()) other->second.id.reset();
  }
  part.uuid_at[*id] = uuid;
}

// The record has to exist before bind, which ignores unknown uuids. Registering a known uuid again
// replaces the name and keeps the smart mark.
void McpOwnRegistry::put(Part& part, std::uint32_t id, std::string uuid, std::string name) {
  std::lock_guard lock(part.mutex);
  part.by_uuid[uuid].name = std::move(name);
  bind(part, uuid, id);
}

// Unlike a bind to no id, this leaves no vacated trace, so the id stops counting as the
// assistant's at once. The record itself stays, and follow_catalogue binds it again if a row with
// its uuid is found.
void McpOwnRegistry::unbind(Part& part, std::uint32_t id) {
  std::lock_guard lock(part.mutex);
  part.vacated.erase(id);
  auto at = part.uuid_at.find(id);
  if (at == part.uuid_at.end()) return;
  if (auto record = part.by_uuid.find(at->second); record != part.by_uuid.end()) record->second.id.reset();
  part.uuid_at.erase(at);
}

// Works on live ids only; a vacated id is left alone.
void McpOwnRegistry::rename(Part& part, std::uint32_t id, std::string name) {
  std::lock_guard lock(part.mutex);
  auto at = part.uuid_at.find(id);
  if (at == part.uuid_at.end()) return;
  if (auto record = part.by_uuid.find(at->second); record != part.by_uuid.end()) record->second.name = std::move(name);
}

// The live owner comes first, then the last one to leave the id. So the is_own checks still say
// yes for an id whose node was deleted, until another node takes it.
std::optional<std::string> McpOwnRegistry::uuid_of(const Part& part, std::uint32_t id) {
  std::lock_guard lock(part.mutex);
  if (auto at = part.uuid_at.find(id); at != part.uuid_at.end()) return at->second;
  if (auto gone = part.vacated.find(id); gone != part.vacated.end()) return gone->second;
  return std::nullopt;
}

// Lists live ids only, so a deleted node is missing here though uuid_of still knows its id. The
// lookup with at relies on bind, which enters a uuid in uuid_at only when a record exists.
std::vector<std::pair<std::uint32_t, OwnEntry>> McpOwnRegistry::copy(const Part& part) {
  std::lock_guard lock(part.mutex);
  std::vector<std::pair<std::uint32_t, OwnEntry>> out;
  for (const auto& [id, uuid] : part.uuid_at) out.push_back({id, OwnEntry{uuid, part.by_uuid.at(uuid).name}});
  return out;
}

void McpOwnRegistry::register_own_collection(std::uint32_t id, std::string uuid, std::string name) {
  put(collections_, id, std::move(uuid), std::move(name));
}
void McpOwnRegistry::mark_own_smart(std::uint32_t id) {
  // uuid_of takes the same mutex itself, so it has to finish before the lock below is taken.
  auto uuid = uuid_of(collections_, id);
  std::lock_guard lock(collections_.mutex);
  if (uuid) collections_.by_uuid.at(*uuid).smart = true;
}
void McpOwnRegistry::register_own_folder(std::uint32_t id, std::string uuid, std::string name) {
  put(folders_, id, std::move(uuid), std::move(name));
}
void McpOwnRegistry::register_own_tag(std::uint32_t id, std::string uuid, std::string name) {
  put(tags_, id, std::move(uuid), std::move(name));
}
void McpOwnRegistry::rename_own_collection(std::uint32_t id, std::string name) {
  rename(collections_, id, std::move(name));
}
void McpOwnRegistry::rename_own_folder(std::uint32_t id, std::string name) {
  rename(folders_, id, std::move(name));
}
void McpOwnRegistry::rename_own_tag(std::uint32_t id, std::string name) {
  rename(tags_, id, std::move(name));
}
void McpOwnRegistry::unbind_own_collection(std::uint32_t id) { unbind(collections_, id); }
void McpOwnRegistry::unbind_own_folder(std::uint32_t id) { unbind(folders_, id); }
void McpOwnRegistry::unbind_own_tag(std::uint32_t id) { unbind(tags_, id); }

// Brings the recorded ids in line with the tables, for instance after an undo has put a node back.
// Each kind is done in three steps: copy what is recorded under the mutex, read the database
// without it, then apply the result under it again.
void McpOwnRegistry::follow_catalogue(infra::database::Db& db) {
  struct Kind {
    Part* part;
    std::string_view table;
  };
  for (const Kind& kind : {Kind{&collections_, "lists"}, Kind{&folders_, "list_folders"}, Kind{&tags_, "tags"}}) {
    std::vector<std::string> recorded;
    std::vector<std::uint32_t> may_vacate;  // every id of ours a node could have left
    {
      std::lock_guard lock(kind.part->mutex);
      for (const auto& [uuid, record] : kind.part->by_uuid) recorded.push_back(uuid);
      for (const auto& [id, uuid] : kind.part->uuid_at) may_vacate.push_back(id);
      for (const auto& [id, uuid] : kind.part->vacated) may_vacate.push_back(id);
    }
    if (recorded.empty()) continue;
    auto now = infra::database::db::with_core(db, [&](Connection& c) -> Result<std::pair<CurrentIds, std::vector<std::uint32_t>>, DbError> {
      ORVANE_TRY_ASSIGN(auto ids, current_ids(c, kind.table, recorded));
      ORVANE_TRY_ASSIGN(auto taken, held_ids(c, kind.table, may_vacate));
      return std::pair{std::move(ids), std::move(taken)};
    });
    // The failed kind keeps its former ids and the loop goes on with the next one.
    if (!now) {
      logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP: 作成物の現在の id を読めない (前の id のまま)",
                      {{"table", std::string(kind.table)}, {"error", now.error().display()}});
      continue;
    }
    std::lock_guard lock(kind.part->mutex);
    // Found nodes are bound before missing ones, so an id that changed hands has its new owner
    // first. If A is gone and B now sits at A's old 7, binding B clears A's id, and A then leaves
    // no vacated entry for 7. A swap works too: A moving from 1 to 2 displaces B, and B then takes
    // 1.
    for (const auto& [uuid, id] : now->first)
      if (id) bind(*kind.part, uuid, id);
    for (const auto& [uuid, id] : now->first)
      if (!id) bind(*kind.part, uuid, std::nullopt);
    // An old id another node holds now is that node's, not a trace of ours.
    for (auto id : now->second)
      if (!kind.part->uuid_at.contains(id)) kind.part->vacated.erase(id);
  }
}

bool McpOwnRegistry::is_own_collection(std::uint32_t id) const {
  return uuid_of(collections_, id).has_value();
}
bool McpOwnRegistry::is_own_smart_collection(std::uint32_t id) const {
  auto uuid = uuid_of(collections_, id);
  std::lock_guard lock(collections_.mutex);
  return uuid && collections_.by_uuid.at(*uuid).smart;
}
bool McpOwnRegistry::is_own_folder(std::uint32_t id) const {
  return uuid_of(folders_, id).has_value();
}
bool McpOwnRegistry::is_own_tag(std::uint32_t id) const { return uuid_of(tags_, id).has_value(); }
std::optional<std::string> McpOwnRegistry::own_collection_uuid(std::uint32_t id) const {
  return uuid_of(collections_, id);
}
std::optional<std::string> McpOwnRegistry::own_folder_uuid(std::uint32_t id) const {
  return uuid_of(folders_, id);
}
std::optional<std::string> McpOwnRegistry::own_tag_uuid(std::uint32_t id) const {
  return uuid_of(tags_, id);
}

std::vector<std::pair<std::uint32_t, OwnEntry>> McpOwnRegistry::collections() const {
  return copy(collections_);
}
std::vector<std::pair<std::uint32_t, OwnEntry>> McpOwnRegistry::folders() const {
  return copy(folders_);
}
std::vector<std::pair<std::uint32_t, OwnEntry>> McpOwnRegistry::tags() const { return copy(tags_); }

// The static mutex covers lookup and creation together, so two first calls cannot each make a
// registry and lose the records of one.
std::shared_ptr<McpOwnRegistry> shared_own_registry(const shell::AppHandle& app) {
  std::shared_ptr<McpOwnRegistry> registry;
  {
    static std::mutex first;
    std::lock_guard lock(first);
    registry = app.state().try_get<McpOwnRegistry>();
    if (!registry) {
      registry = std::make_shared<McpOwnRegistry>();
      app.state().manage(registry);
    }
  }
  // Runs on every fetch, outside that mutex, so a tool starts from the ids of this moment. With no
  // database the ids stay as recorded.
  if (auto db = app.state().try_get<infra::database::Db>()) registry->follow_catalogue(*db);
  return registry;
}

}  // namespace orvane::mcp_tools
