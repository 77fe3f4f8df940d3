// orvane_collection_list_own: what the assistant itself created in this run,
// found again by id. The user's own collections and folders are never listed.
#include <map>

#include "base/logging.h"
#include "base/result.h"
#include "domain_organize/mcp_error_map.h"
#include "mcp_tools/own_registry.h"
#include "tree_support_snapshot.h"
#include "tree_support_state.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {
namespace {

using infra::database::Connection;
using infra::database::DbError;

// Lists the live collections and the folders whose database uuid equals the uuid that a shared
// registry recorded under the same id. The rows are first read from the database into plain
// structs, then filtered against the registry, and the survivors become JSON in the order of the
// queries. An id match is not enough: a row that merely carries a recorded number but has another
// uuid is left out. Names in the reply come from the registry, while lock state, parent and kind
// come from the rows.
struct ListRow {
  std::uint32_t id = 0;
  std::string uuid;
  bool smart = false;
  bool locked = false;
  std::optional<std::uint32_t> parent;
  std::uint32_t items = 0;
};

struct FolderRow {
  std::uint32_t id = 0;
  std::string uuid;
  std::optional<std::uint32_t> parent;
};

struct Rows {
  std::vector<ListRow> lists;
  std::vector<FolderRow> folders;
};

// Null, negative and too large values all become none, so the cast cannot wrap: -1 gives none,
// 4294967295 is kept, 4294967296 gives none. A row with such a parent is still read; it just
// counts as having no parent.
std::optional<std::uint32_t> u32_or_none(std::optional<std::int64_t> v) {
  if (!v || *v < 0 || *v > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

Result<Rows, DbError> read_rows(Connection& c) {
  Rows rows;
  // The count is a subquery for each list, so a collection without items still yields a row, with
  // 0. Archived lists and other kinds are dropped here and never reach the registry check.
  ORVANE_TRY_ASSIGN(
      auto lists,
      c.prepare("SELECT l.id, l.uuid, l.kind, l.locked, l.parent_folder_id, (SELECT COUNT(*) FROM "
                "list_items li WHERE li.list_id = l.id) FROM lists l WHERE l.kind IN "
                "('collection', 'smart') AND l.archived_at IS NULL ORDER BY l.sort_order, l.name"));
  while (true) {
    ORVANE_TRY_ASSIGN(bool more, lists.step());
    if (!more) break;
    ListRow r;
    ORVANE_TRY_ASSIGN(r.id, lists.get_u32(0));
    ORVANE_TRY_ASSIGN(r.uuid, lists.get_text(1));
    ORVANE_TRY_ASSIGN(auto kind, lists.get_text(2));
    // The WHERE clause lets two kinds through, so false here means "collection".
    r.smart = kind == "smart";
    ORVANE_TRY_ASSIGN(r.locked, lists.get_bool(3));
    ORVANE_TRY_ASSIGN(auto parent, lists.get_opt_i64(4));
    r.parent = u32_or_none(parent);
    ORVANE_TRY_ASSIGN(auto items, lists.get_i64(5));
    // Clamps instead of wrapping: a count of 4294967296 becomes 4294967295, where a bare cast
    // would give 0.
    r.items = items > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(items);
    rows.lists.push_back(std::move(r));
  }
  ORVANE_TRY_ASSIGN(
      auto folders,
      c.prepare("SELECT id, COALESCE(uuid, ''), parent_folder_id FROM list_folders ORDER BY "
                "sort_order, name"));
  while (true) {
    ORVANE_TRY_ASSIGN(bool more, folders.step());
    if (!more) break;
    FolderRow f;
    ORVANE_TRY_ASSIGN(f.id, folders.get_u32(0));
    ORVANE_TRY_ASSIGN(f.uuid, folders.get_text(1));
    ORVANE_TRY_ASSIGN(auto parent, folders.get_opt_i64(2));
    f.parent = u32_or_none(parent);
    rows.folders.push_back(std::move(f));
  }
  return rows;
}

}  // namespace

mcp::BodyOutcome collection_list_own_body(const shell::AppHandle& app) {
  // The cause goes to the log alone. The caller gets the same fixed message whether the database
  // is missing or the read failed.
  auto failed = [](std::string_view cause) {
    logging::record(logging::Level::Warn, "orvane::mcp::tools", "MCP: 作成物一覧の取得に失敗",
                    {{"error", std::string(cause)}});
    return mcp::McpError{mcp::kInternalError, "failed to list MCP-created collections",
                         std::nullopt};
  };
  auto db = app.state().try_get<infra::database::Db>();
  if (!db) return unexpected(failed("no database"));
  auto rows = infra::database::db::with_core(*db, [](Connection& c) { return read_rows(c); });
  if (!rows) return unexpected(failed(rows.error().display()));
  auto own = shared_own_registry(app);
  // The map holds pointers into rows->folders, so that vector must not grow, shrink or be
  // reordered while own_parent is in use.
  std::map<std::uint32_t, const FolderRow*> folder_by_id;
  for (const auto& f : rows->folders) folder_by_id[f.id] = &f;
  // A parent is shown only when the assistant made that folder too.
  auto own_parent = [&](std::optional<std::uint32_t> parent) -> json::Json {
    if (!parent) return nullptr;
    auto it = folder_by_id.find(*parent);
    if (it == folder_by_id.end() || it->second->uuid.empty()) return nullptr;
    auto recorded = own->own_folder_uuid(*parent);
    // Example: if folder 7 was recorded with uuid A and row 7 now has uuid B, the parent is given
    // as null, and the child itself can still be listed.
    if (!recorded || *recorded != it->second->uuid) return nullptr;
    return *parent;
  };
  std::map<std::uint32_t, std::string> names;
  for (const auto& [id, entry] : own->collections()) names[id] = entry.name;
  std::map<std::uint32_t, std::string> folder_names;
  for (const auto& [id, entry] : own->folders()) folder_names[id] = entry.name;

  json::Json collections = json::Json::array();
  for (const auto& r : rows->lists) {
    auto recorded = own->own_collection_uuid(r.id);
    if (!recorded || *recorded != r.uuid) continue;
    json::Json entry = json::Json::object();
    entry["id"] = r.id;
    entry["name"] = domain::organize::sanitize_display_name(names[r.id]);
    // A smart collection has its rule counted through the app, and the subquery's count is
    // ignored. If that count cannot be had, the reply shows 0.
    entry["item_count"] =
        r.smart ? count_smart_collection_for_read(app, r.uuid).value_or(0) : r.items;
    entry["parent_folder_id"] = own_parent(r.parent);
    entry["locked"] = r.locked;
    entry["smart"] = r.smart;
    collections.push_back(std::move(entry));
  }
  json::Json folders = json::Json::array();
  for (const auto& f : rows->folders) {
    auto recorded = own->own_folder_uuid(f.id);
    // A folder with an empty uuid cannot be proven to be the recorded one, so it is skipped before
    // any comparison.
    if (f.uuid.empty() || !recorded || *recorded != f.uuid) continue;
    json::Json entry = json::Json::object();
    entry["id"] = f.id;
    entry["name"] = domain::organize::sanitize_display_name(folder_names[f.id]);
    entry["parent_folder_id"] = own_parent(f.parent);
    folders.push_back(std::move(entry));
  }
  // The sizes must be taken before the two arrays are moved into the reply below.
  std::string detail = std::to_string(collections.size()) + " collections / " +
                       std::to_string(folders.size()) + " folders";
  json::Json reply = json::Json::object();
  reply["collections"] = std::move(collections);
  reply["folders"] = std::move(folders);
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools
