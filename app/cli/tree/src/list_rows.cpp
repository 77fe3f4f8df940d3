// Reading the collections.
#include "cli_tree/list_rows.h"
#include "base/result.h"


namespace orvane::cli::tree {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

Result<std::vector<ListRow>, DbError> load_all_lists(infra::database::Db& database, MemberCounts counts) {
  // Counting every collection's members reads the whole member table.
  const std::string count = counts == MemberCounts::Read ? "(SELECT COUNT(*) FROM list_items li WHERE li.list_id = l.id)" : "0";
  return db::with_core(database, [&](Connection& c) -> Result<std::vector<ListRow>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt,
                  c.prepare("SELECT l.id, l.uuid, l.kind, l.name, l.parent_folder_id, l.color, l.sort_order, " + count +
                            ", l.locked, l.query FROM lists l WHERE l.kind NOT IN "
                            "('system', 'pin') ORDER BY l.sort_order, l.name"));
    std::vector<ListRow> out;
    out.reserve(4);
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ListRow row;
      ORVANE_TRY_ASSIGN(row.id, stmt.get_u32(0));
      ORVANE_TRY_ASSIGN(row.uuid, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(row.kind, stmt.get_text(2));
      ORVANE_TRY_ASSIGN(row.name, stmt.get_text(3));
      // A NULL parent leaves parent_folder_id unset.
      ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(4));
      if (parent) {
        // Checked before the cast, which would wrap: 4294967296 would turn into folder 0. One row
        // out of range fails the whole load.
        if (*parent < 0 || *parent > 4294967295LL) return unexpected(DbError::other("parent folder id out of range"));
        row.parent_folder_id = static_cast<std::uint32_t>(*parent);
      }
      ORVANE_TRY_ASSIGN(row.color, stmt.get_opt_text(5));
      ORVANE_TRY_ASSIGN(row.sort_order, stmt.get_i64(6));
      ORVANE_TRY_ASSIGN(row.item_count, stmt.get_u32(7));
      ORVANE_TRY_ASSIGN(row.locked, stmt.get_bool(8));
      ORVANE_TRY_ASSIGN(row.query, stmt.get_opt_text(9));
      out.push_back(std::move(row));
    }
    return out;
  });
}

// The pointer leads into the caller's vector, so it is valid only while that vector lives and is
// not changed. An unknown id gives null.
const ListRow* find_list_by_id(const std::vector<ListRow>& rows, std::uint32_t id) {
  for (const auto& row : rows)
    if (row.id == id) return &row;
  return nullptr;
}

}  // namespace orvane::cli::tree
