/*
 * Moves and deletes tags while keeping sibling names distinct and positions free of gaps. Both
 * edits read the current rows, settle the names a tag may take under its new parent, write the new
 * parents, and then renumber the siblings inside the same core transaction. A deletion is wrapped
 * once more: the library catalogues are held for writing first, the core rows are deleted and
 * committed next, and the links to the deleted tags are removed last. That order is what lets a
 * busy catalogue refuse the deletion while nothing has changed yet.
 */
#include "domain_tags/tag_tree.h"

#include <fmt/format.h>

#include <functional>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "database/collections.h"
#include "database/db.h"
#include "database/libraries.h"
#include "domain_tags/tree_rows.h"

namespace orvane::domain::tags {

using infra::database::RejectReason;
using infra::database::SqliteError;
using infra::database::TransactionKind;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::tag";
// A stored tree is free of cycles; a damaged one must not hang a move.
constexpr int kAncestorBudget = 10000;

DbError missing_tag(std::int64_t id) {
  return DbError::other(fmt::format("tag が存在しません: {}", id));
}

// The tag's parent, or nothing when the tag has no row.
Result<std::optional<ParentTag>, DbError> read_parent(Connection& c, std::int64_t tag_id) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("SELECT parent_id FROM tags WHERE id = ?1"));
  ORVANE_TRY(stmt.bind(1, tag_id));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  // Two layers of optional: an empty outer one means there is no such tag, an empty inner one
  // means the tag is at the top level.
  if (!row) return std::optional<ParentTag>{};
  ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(0));
  return std::optional<ParentTag>{parent};
}

Result<std::string, DbError> tag_name(Connection& c, std::int64_t tag_id) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT name FROM tags WHERE id = ?1"));
  ORVANE_TRY(stmt.bind(1, tag_id));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return unexpected(missing_tag(tag_id));
  ORVANE_TRY_ASSIGN(auto name, stmt.get_text(0));
  return name;
}

// Fails when `candidate_parent` is `tag_id` or lies below it.
Result<void, DbError> refuse_cycle(Connection& c, std::int64_t tag_id,
                                   std::int64_t candidate_parent) {
  if (candidate_parent == tag_id) {
    return unexpected(DbError::rejected(RejectReason::Cycle,
                                        "循環: タグを自分自身へは移動できません"));
  }
  // Climbs from the proposed parent to the top. With A over B over C, moving A under C visits C,
  // B, then A and is refused.
  std::optional<std::int64_t> current = candidate_parent;
  for (int steps = 0; current; ++steps) {
    if (*current == tag_id) {
      return unexpected(DbError::rejected(RejectReason::Cycle,
                                          "循環: タグを自分の子孫へは移動できません"));
    }
    // After 10000 look-ups with an ancestor still left, the walk gives up, so a loop that does not
    // contain `tag_id` ends in an error.
    if (steps == kAncestorBudget) return unexpected(DbError::other("tag ancestry too deep (cycle?)"));
    ORVANE_TRY_ASSIGN(auto parent, read_parent(c, *current));
    // An ancestor without a row ends the walk just as a top-level tag does.
    current = parent ? *parent : std::nullopt;
  }
  return {};
}

struct Sibling {
  std::int64_t id;
  std::string key;
};

// The other tags under `parent`, by id, with their name keys.
Result<std::vector<Sibling>, DbError> sibling_keys(Connection& core, ParentTag parent, std::int64_t tag_id) {
  // IS rather than = lets a null parent match the top-level rows, since = NULL matches nothing.
  // The tag itself is left out so that it does not clash with its own name.
  ORVANE_TRY_ASSIGN(auto stmt, core.prepare("SELECT id, name FROM tags WHERE parent_id IS ?1 AND id != ?2 ORDER BY id"));
  ORVANE_TRY(stmt.bind(1, parent));
  ORVANE_TRY(stmt.bind(2, tag_id));
  std::vector<Sibling> out;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(auto name, stmt.get_text(1));
    out.push_back({id, name_key(name)});
  }
  return out;
}

// Holds name keys, not the written names, so spellings that count as the same name fall into one
// entry.
Result<std::set<std::string>, DbError> taken_keys(Connection& core, ParentTag parent, std::int64_t tag_id) {
  ORVANE_TRY_ASSIGN(auto siblings, sibling_keys(core, parent, tag_id));
  std::set<std::string> taken;
  for (auto& s : siblings) taken.insert(std::move(s.key));
  return taken;
}

}  // namespace

Result<std::string, DbError> unique_tag_sibling_name(Connection& core, ParentTag parent,
                                                     std::int64_t tag_id, std::string_view wanted) {
  ORVANE_TRY_ASSIGN(auto taken, taken_keys(core, parent, tag_id));
  return infra::database::unique_name(taken, wanted);
}

Result<std::string, DbError> unique_tag_name_moving_up(Connection& core, ParentTag parent,
                                                       std::int64_t tag_id, std::string_view wanted) {
  ORVANE_TRY_ASSIGN(auto taken, taken_keys(core, parent, tag_id));
  // Under a real parent the name stays free; it is reserved only at the top level.
  if (!parent) taken.insert(name_key("UCS"));
  return infra::database::unique_name(taken, wanted);
}

Result<std::vector<TagRename>, DbError> move_children_up(Connection& core, std::int64_t tag_id,
                                                         ParentTag parent) {
  struct Child {
    std::int64_t id;
    std::string name;
  };
  // The whole list is read before the first update, because the updates change the parent_id this
  // query selects by.
  std::vector<Child> children;
  {
    ORVANE_TRY_ASSIGN(auto stmt, core.prepare(
        "SELECT id, name FROM tags WHERE parent_id = ?1 ORDER BY sort_order, id"));
    ORVANE_TRY(stmt.bind(1, tag_id));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      Child child;
      ORVANE_TRY_ASSIGN(child.id, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(child.name, stmt.get_text(1));
      children.push_back(std::move(child));
    }
  }
  // The first position after the present siblings: 5 when the highest is 4, and 0 when there are
  // none. The tag being deleted still counts here if it holds the highest position; the gap it
  // leaves is closed by renumber_tag_siblings.
  ORVANE_TRY_ASSIGN(auto first_free, core.prepare(
      "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM tags WHERE parent_id IS ?1"));
  ORVANE_TRY(first_free.bind(1, parent));
  ORVANE_TRY(first_free.step());
  ORVANE_TRY_ASSIGN(std::int64_t next, first_free.get_i64(0));

  ORVANE_TRY_ASSIGN(auto update, core.prepare(
      "UPDATE tags SET parent_id = ?2, name = ?3, sort_order = ?4 WHERE id = ?1"));
  std::vector<TagRename> renamed;
  for (const Child& child : children) {
    // The tag being deleted still sits under the parent while its children
    // move, so its name is taken too: the table allows one row of a name
    // per parent, and a child named like it gets a number.
    ORVANE_TRY_ASSIGN(auto name, unique_tag_name_moving_up(core, parent, child.id, child.name));
    update.reset();
    ORVANE_TRY(update.bind(1, child.id));
    ORVANE_TRY(update.bind(2, parent));
    ORVANE_TRY(update.bind(3, std::string_view(name)));
    ORVANE_TRY(update.bind(4, next++));
    ORVANE_TRY(update.execute());
    // Only children whose name had to change are reported; the rest move silently.
    if (name != child.name) renamed.emplace_back(child.id, std::move(name));
  }
  // No children are left, so the cascade of this delete removes nothing more.
  ORVANE_TRY_ASSIGN(auto remove, core.prepare("DELETE FROM tags WHERE id = ?1"));
  ORVANE_TRY(remove.bind(1, tag_id));
  ORVANE_TRY(remove.execute());
  return renamed;
}

// Rewrites the positions in their present order, with ties settled by name. For siblings A 0, T 1,
// B 2 with T's child X moved to 3, deleting T leaves 0, 2, 3, which become A 0, B 1, X 2.
Result<void, DbError> renumber_tag_siblings(Connection& core, ParentTag parent) {
  ORVANE_TRY_ASSIGN(auto ids, tree::read_ids(core, "SELECT id FROM tags WHERE parent_id IS ?1 ORDER BY sort_order, name", parent));
  return tree::write_positions(core, "tags", ids);
}

Result<void, DbError> delete_tags_with_links(Db& db, const std::function<Result<std::vector<std::int64_t>, DbError>()>& remove_rows) {
  ORVANE_TRY_ASSIGN(auto libraries, infra::database::list_library_uuids(db));
  // The callback runs with the catalogues held, and libraries that could not be opened come back
  // in `left_out`.
  ORVANE_TRY_ASSIGN(auto left_out, infra::database::with_catalogue_writes(
      db, std::move(libraries), [&](std::vector<infra::database::HeldCatalogue>& held) -> Result<void, DbError> {
        // An error here returns before any link is touched.
        ORVANE_TRY_ASSIGN(auto tag_ids, remove_rows());
        for (auto& catalogue : held) {
          // The tags are gone from core.db now: a library that fails here
          // keeps its rows (unreachable, as no tag has their id), logged.
          auto removed = [&]() -> Result<void, DbError> {
            // The NOT EXISTS guard keeps the links of an id that still has a row in `tags`, even
            // when `remove_rows` listed it.
            ORVANE_TRY_ASSIGN(auto remove, catalogue.connection->prepare(
                "DELETE FROM lib.file_tags WHERE tag_id = ?1 AND NOT EXISTS (SELECT 1 FROM tags WHERE id = ?1)"));
            for (std::int64_t id : tag_ids) {
              remove.reset();
              ORVANE_TRY(remove.bind(1, id));
              ORVANE_TRY(remove.execute());
            }
            return {};
          }();
          // Logged instead of returned: the tag rows are already deleted, and the remaining
          // catalogues should still get their turn.
          if (!removed) {
            logging::warn(kLog, "file_tags 掃除に失敗 (library {}, orphan 行が残存): {}", catalogue.uuid,
                          removed.error().display());
          }
        }
        return {};
      }));
  for (const auto& [uuid, why] : left_out) {
    logging::warn(kLog, "file_tags 掃除: library を開けず (library {}, orphan 行が残存): {}", uuid, why);
  }
  return {};
}

Result<std::optional<std::vector<TagRename>>, DbError> remove_tag_rows(Connection& core, std::int64_t tag_id) {
  using Removed = std::optional<std::vector<TagRename>>;
  ORVANE_TRY_ASSIGN(auto found, read_parent(core, tag_id));
  // An empty optional means no such tag, whereas an empty list means the tag was deleted and no
  // child needed a new name.
  if (!found) return Removed();
  ORVANE_TRY_ASSIGN(auto moved, move_children_up(core, tag_id, *found));
  // Must follow move_children_up, which deletes the tag; renumbering earlier would still give the
  // tag a position and leave a gap behind it.
  ORVANE_TRY(renumber_tag_siblings(core, *found));
  return Removed(std::move(moved));
}

Result<std::vector<TagRename>, DbError> remove_tag_keep_children(Db& db, std::int64_t tag_id) {
  // Filled from inside the callback, since delete_tags_with_links itself passes back no value.
  std::vector<TagRename> renamed;
  ORVANE_TRY(delete_tags_with_links(db, [&]() -> Result<std::vector<std::int64_t>, DbError> {
    ORVANE_TRY_ASSIGN(renamed, db::with_core_mut(db, [&](Connection& c) -> Result<std::vector<TagRename>, DbError> {
      // Immediate takes the write lock at the start, so the rows read for names and positions
      // cannot be changed by another writer before they are updated.
      ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Immediate));
      ORVANE_TRY_ASSIGN(auto removed, remove_tag_rows(c, tag_id));
      if (!removed) return unexpected(missing_tag(tag_id));
      ORVANE_TRY(tx.commit());
      return std::move(*removed);
    }));
    // Handed back only after the commit, so the link clean-up finds the tag gone from core.db.
    return std::vector<std::int64_t>{tag_id};
  }));
  return renamed;
}

Result<TagMoveResult, DbError> move_tag_node(Db& db, std::int64_t tag_id, ParentTag new_parent,
                                             std::uint32_t position) {
  return db::with_core_mut(db, [&](Connection& c) -> Result<TagMoveResult, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto found, read_parent(c, tag_id));
    if (!found) return unexpected(missing_tag(tag_id));
    ParentTag old_parent = *found;
    // A move to the top level cannot close a loop, so it needs no walk.
    if (new_parent) ORVANE_TRY(refuse_cycle(c, tag_id, *new_parent));

    ORVANE_TRY_ASSIGN(auto before, tag_name(c, tag_id));
    // Checked among the children of the new parent without the tag itself, so a move within the
    // same parent does not see the tag's own name as taken.
    ORVANE_TRY_ASSIGN(auto name, unique_tag_sibling_name(c, new_parent, tag_id, before));
    if (name != before) {
      ORVANE_TRY_ASSIGN(auto rename, c.prepare("UPDATE tags SET name = ?2 WHERE id = ?1"));
      ORVANE_TRY(rename.bind(1, tag_id));
      ORVANE_TRY(rename.bind(2, std::string_view(name)));
      ORVANE_TRY(rename.execute());
    }

    ORVANE_TRY_ASSIGN(auto siblings, tree::read_ids(c,
        "SELECT id FROM tags WHERE parent_id IS ?1 AND id != ?2 ORDER BY sort_order, name",
        new_parent, tag_id));
    // The position counts the siblings without the moved tag. From A, B, C, D, moving A to 2 gives
    // B, C, A, D; a position of 9 is cut to 3 and puts A last.
    siblings.insert(siblings.begin() + std::min<std::size_t>(position, siblings.size()), tag_id);

    ORVANE_TRY_ASSIGN(auto reparent, c.prepare("UPDATE tags SET parent_id = ?2 WHERE id = ?1"));
    ORVANE_TRY(reparent.bind(1, tag_id));
    ORVANE_TRY(reparent.bind(2, new_parent));
    ORVANE_TRY(reparent.execute());
    ORVANE_TRY(tree::write_positions(c, "tags", siblings));
    // Closes the gap the tag left behind. Within one parent the line above has already written all
    // the positions.
    if (old_parent != new_parent) ORVANE_TRY(renumber_tag_siblings(c, old_parent));
    ORVANE_TRY(tx.commit());
    return TagMoveResult{name, name != before};
  });
}

}  // namespace orvane::domain::tags
