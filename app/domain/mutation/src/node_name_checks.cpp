/*
 * Reads names already in use, as case-folded keys, and takes back a node's move or rename. Both
 * reads reduce each name with name_key, so keys must be compared with keys and not with raw names.
 * The two compensations restore the catalogue row first and touch the live index after that; a
 * failed restore is returned, while an index that cannot follow is logged and the result is still
 * success.
 */
#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/tree_restore.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kNodeLog = "orvane::domain::mutation::node";

// The change itself is taken back: a reload that fails is caught up by the next one.
void reload_tags_or_warn(Db& database, search_index::SearchIndexState* index) {
  if (!index) return;
  if (auto refreshed = refresh_index_tag_definitions(database, *index); !refreshed) {
    logging::record(logging::Level::Warn, kNodeLog, "変更系: 補償後のタグ定義の再読に失敗 (次回の再読で追従)",
                    {{"error", refreshed.error()}});
  }
}

}  // namespace

// The library's own row is left out by uuid, so changing "Jazz" to "JAZZ" does not clash with
// itself. A failed read also answers false: false means that no clash was found.
bool library_name_taken(Db& database, const std::string& name, const std::string& own_uuid) {
  const std::string wanted = name_key(name);
  auto taken = db::with_core(database, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT display_name FROM libraries WHERE uuid != ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(own_uuid)));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return false;
      ORVANE_TRY_ASSIGN(auto other, stmt.get_text(0));
      // Compared here and not in SQL, because the key comes from name_key; the scan stops at the
      // first match.
      if (name_key(other) == wanted) return true;
    }
  });
  return taken && *taken;
}

// `sql` must take the uuid as its one parameter ?1 and give the name as its first column. Keys
// come back in row order, and equal ones are kept.
Result<std::vector<std::string>, MutError> sibling_name_keys(Db& database, const std::string& sql,
                                                                   const std::string& uuid) {
  auto names = db::with_core(database, [&](Connection& c) -> Result<std::vector<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    std::vector<std::string> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto name, stmt.get_text(0));
      out.push_back(name_key(name));
    }
    return out;
  });
  if (!names) return unexpected(mut_internal_error("failed to rename", names.error()));
  return std::move(*names);
}

Result<void, std::string> compensate_node_move(Db& database, search_index::SearchIndexState* index,
                                               const JournalledMove& move) {
  // The parent after the move is passed ahead of the parent before it; swapping them would ask for
  // the wrong direction.
  auto back = restore_node_place(database, move.kind, move.id, move.uuid, move.parent_after, move.parent_before,
                                 move.index_before);
  if (!back) return unexpected(back.error().display());
  if (move.kind == "tag") reload_tags_or_warn(database, index);
  return {};
}

Result<void, std::string> compensate_node_rename(Db& database, search_index::SearchIndexState* index,
                                                 const JournalledRename& rename) {
  auto back = restore_node_name(database, rename.kind, rename.id, rename.uuid, rename.new_name, rename.old_name);
  if (!back) return unexpected(back.error().display());
  if (!*back) return {};  // renamed again since: the user's name and the index stay
  if (rename.kind == "tag") reload_tags_or_warn(database, index);
  if (rename.kind == "library" && index) {
    if (auto named = set_library_name_in_index(*index, rename.id, rename.old_name); !named) {
      logging::record(logging::Level::Warn, kNodeLog,
                      "変更系: 補償後のライブラリ名の索引反映に失敗 (次回の rebuild で追従)", {{"error", named.error()}});
    }
  }
  return {};
}

}  // namespace orvane::domain::mutation
