/*
 * Records a tag with its children and file links as a tombstone, and brings a deleted tag or
 * folder back from such a record. Capture reads the core tables first, then each library's links,
 * which it packs as text. Restore works in one core transaction: it inserts the row, under its old
 * id where that is free, takes the children back, returns their old names and renumbers both
 * levels. For tags, the library catalogues are held around that transaction and the links follow
 * once it has committed. A uuid that is already present ends a restore with an empty optional.
 */
#include "domain_collections/node_delete.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "database/collections.h"
#include "domain_tags/smart_rule_tags.h"
#include "domain_tags/tree_rows.h"

namespace orvane::domain::collections {

using infra::database::Statement;
using infra::database::TransactionKind;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::node_delete";

// Gives -1 for a character that is no hex digit, which unpack_file_ids takes as the end of the
// readable text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// SQL cannot bind a table name, so `table` is formatted into the statement and must be a fixed
// name from the code, while the uuid is bound. No matching row is an empty optional, kept apart
// from a database error.
Result<std::optional<std::int64_t>, DbError> id_by_uuid(Connection& c, std::string_view table,
                                                        std::string_view uuid) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(fmt::format("SELECT id FROM {} WHERE uuid = ?1", table)));
  ORVANE_TRY(stmt.bind(1, uuid));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::int64_t>{};
  ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
  return std::optional<std::int64_t>{id};
}

Result<bool, DbError> uuid_exists(Connection& c, std::string_view table, std::string_view uuid) {
  ORVANE_TRY_ASSIGN(auto id, id_by_uuid(c, table, uuid));
  return id.has_value();
}

Result<bool, DbError> id_exists(Connection& c, std::string_view table, std::int64_t id) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(fmt::format("SELECT 1 FROM {} WHERE id = ?1", table)));
  ORVANE_TRY(stmt.bind(1, id));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  return row;
}

// The restored tag back in the rules of these smart collections.
Result<void, DbError> put_back_into_rules(Connection& c, const std::vector<std::string>& lists, std::int64_t id) {
  // A list that is gone, is no longer smart or has no rule is passed over without an error, so one
  // missing list does not stop the others.
  for (const std::string& list : lists) {
    ORVANE_TRY_ASSIGN(auto read, c.prepare("SELECT query FROM lists WHERE uuid = ?1 AND kind = 'smart'"));
    ORVANE_TRY(read.bind(1, std::string_view(list)));
    ORVANE_TRY_ASSIGN(bool row, read.step());
    if (!row) continue;
    ORVANE_TRY_ASSIGN(auto rule, read.get_opt_text(0));
    if (!rule) continue;
    const std::string back = tags::rule_with_tag(*rule, id);
    if (back == *rule) continue;
    ORVANE_TRY_ASSIGN(auto write, c.prepare("UPDATE lists SET query = ?2 WHERE uuid = ?1"));
    ORVANE_TRY(write.bind(1, std::string_view(list)));
    ORVANE_TRY(write.bind(2, std::string_view(back)));
    ORVANE_TRY(write.execute());
  }
  return {};
}

// The name keys of the rows under `parent` other than `except_uuid`.
Result<std::set<std::string>, DbError> sibling_names(Connection& c, std::string_view table,
                                                     std::string_view parent_column,
                                                     std::string_view name_column,
                                                     std::optional<std::int64_t> parent,
                                                     std::string_view except_uuid) {
  // `IS` lets a null parent match the top-level rows, where `=` would match none. `IS NOT` in the
  // same way keeps rows whose uuid is null.
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(fmt::format("SELECT {} FROM {} WHERE {} IS ?1 AND uuid IS NOT ?2",
                                                 name_column, table, parent_column)));
  ORVANE_TRY(stmt.bind(1, parent));
  ORVANE_TRY(stmt.bind(2, except_uuid));
  std::set<std::string> names;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto name, stmt.get_text(0));
    names.insert(name_key(name));
  }
  return names;
}

// The folder names at one level, leaving out the folders a restored folder
// takes back below itself.
Result<std::set<std::string>, DbError> folder_names_without(Connection& c, std::string_view table,
                                                            std::optional<std::int64_t> parent,
                                                            const std::vector<std::string>& leaving) {
  std::vector<std::int64_t> ids;
  for (const auto& uuid : leaving) {
    ORVANE_TRY_ASSIGN(auto id, id_by_uuid(c, table, uuid));
    // A uuid that no longer has a row is dropped here, as it has no name that could be in the way.
    if (id) ids.push_back(*id);
  }
  return tree::taken_child_names(c, table, "name", parent, ids);
}

// A restored tag keeps its whole name as the stem: "Drums (1)" beside a
// "Drums (1)" comes back as "Drums (1) (1)", never as another "Drums (n)"
// that would read like a sibling of the same series.
std::string restored_tag_name(const std::set<std::string>& taken_keys, const std::string& name) {
  if (!taken_keys.count(name_key(name))) return name;
  // With "Drums" and "Drums (1)" both taken, "Drums" fails at n = 1 and comes back as "Drums (2)".
  for (int n = 1; n <= 999; ++n) {
    std::string candidate = fmt::format("{} ({})", name, n);
    if (!taken_keys.count(name_key(candidate))) return candidate;
  }
  return name + " (restored)";
}

// Positions 0, 1, 2 ... of `table`'s rows under `parent` ("parent_id" for
// tags, "parent_folder_id" for folder trees).
Result<void, DbError> renumber(Connection& c, std::string_view table, std::string_view parent_column,
                               std::string_view name_column, std::string_view condition,
                               std::optional<std::int64_t> parent) {
  // `condition` is placed directly behind `?1`, so it must be empty or start with a space and AND.
  // The name column settles the order of rows that share a sort_order.
  ORVANE_TRY_ASSIGN(auto ids, tree::read_ids(c, fmt::format(
      "SELECT id FROM {} WHERE {} IS ?1{} ORDER BY sort_order, {}", table, parent_column,
      condition, name_column), parent));
  return tree::write_positions(c, table, ids);
}

// A node put back at its old position comes before the siblings that sit
// there now: they were renumbered by the deletion when the record of that
// was lost (a change cut short). Rows at or after the position move one down
// only when one of them would otherwise sort before the node, so an undo
// that already put the siblings back moves nothing.
Result<void, DbError> make_room(Connection& c, std::string_view table, std::string_view parent_column,
                                std::string_view condition, std::optional<std::int64_t> parent,
                                std::int64_t position, std::string_view name) {
  // Take siblings A, B and D at 0, 1 and 2, and a "C" to be restored at 1. B sits at 1 and sorts
  // before C, so B and D move to 2 and 3 and C gets 1 to itself. Had D been at 1, nothing would
  // move, because C already wins that tie by name. The test reads a column called `name`, so
  // `table` must have one.
  ORVANE_TRY_ASSIGN(auto shift, c.prepare(fmt::format(
      "UPDATE {0} SET sort_order = sort_order + 1 WHERE {1} IS ?1 AND sort_order >= ?2{2} AND EXISTS "
      "(SELECT 1 FROM {0} WHERE {1} IS ?1 AND sort_order = ?2 AND name < ?3{2})", table, parent_column,
      condition)));
  ORVANE_TRY(shift.bind(1, parent));
  ORVANE_TRY(shift.bind(2, position));
  ORVANE_TRY(shift.bind(3, name));
  ORVANE_TRY(shift.execute());
  return {};
}

// One kind of child a folder can hold, with the pieces of SQL that differ between the tables.
struct ChildTable {
  std::string_view table;
  std::string_view name_column;
  // Extra text for the WHERE clause of renumber, either empty or starting with " AND".
  std::string_view condition;
};

// The two tables of one folder tree. Rows in both name their folder in parent_folder_id, which
// lets the restore treat subfolders and items alike.
struct FolderTables {
  std::string_view folders;
  ChildTable items;
};

FolderTables tables_of(FolderTree tree) {
  if (tree == FolderTree::Organizing) return {"organizing_folders", {"libraries", "display_name", ""}};
  // Every tree other than Organizing lands here. Lists of kind pin or system are kept out of the
  // renumbering, so it leaves their sort_order as it is.
  return {"list_folders", {"lists", "name", " AND kind NOT IN ('pin', 'system')"}};
}

// Re-attaches one library's files to the restored tag, inside the
// catalogue's held transaction (a savepoint, so a library that fails half-way
// keeps none of it). Records what was new.
Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, DbError> reattach(
    Connection& c, std::uint32_t library_id, const std::vector<std::uint32_t>& files,
    std::int64_t tag_id) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> done;
  ORVANE_TRY(c.execute_batch("SAVEPOINT reattach"));
  // The steps run in a lambda so that an early error return ends up at the check below. Returning
  // straight from reattach would leave the savepoint open inside the held transaction.
  auto inserted = [&]() -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto exists, c.prepare("SELECT 1 FROM lib.files WHERE id = ?1"));
    ORVANE_TRY_ASSIGN(auto insert,
                  c.prepare("INSERT OR IGNORE INTO lib.file_tags (file_id, tag_id) VALUES (?1, ?2)"));
    for (std::uint32_t file : files) {
      exists.reset();
      ORVANE_TRY(exists.bind(1, std::int64_t{file}));
      ORVANE_TRY_ASSIGN(bool present, exists.step());
      // Files that have left the library since the capture are skipped, so no link is made to a
      // missing file.
      if (!present) continue;
      insert.reset();
      ORVANE_TRY(insert.bind(1, std::int64_t{file}));
      ORVANE_TRY(insert.bind(2, tag_id));
      ORVANE_TRY_ASSIGN(auto changed, insert.execute());
      // INSERT OR IGNORE changes no row when the link is already there, so `done` lists only the
      // links this call added.
      if (changed > 0) done.emplace_back(library_id, file);
    }
    return {};
  }();
  // ROLLBACK TO undoes the work but leaves the savepoint on SQLite's stack, so a RELEASE has to
  // follow it.
  if (!inserted) {
    (void)c.execute_batch("ROLLBACK TO reattach; RELEASE reattach");
    return unexpected(std::move(inserted).error());
  }
  ORVANE_TRY(c.execute_batch("RELEASE reattach"));
  return done;
}

}  // namespace

// Writes the gap between each id and the one before it in groups of seven bits, lowest group
// first, each byte as two hex digits. The high bit marks that another byte follows. For {5, 300}
// the gaps are 5 and 295: 5 gives "05", and 295 is 2 * 128 + 39, which gives "a7" and "02", so the
// text is "05a702". Ids have to ascend, as a step down wraps round to a huge gap and a longer
// text.
std::string pack_file_ids(const std::vector<std::uint32_t>& ascending_ids) {
  std::string out;
  std::uint32_t previous = 0;
  for (std::uint32_t id : ascending_ids) {
    std::uint32_t delta = id - previous;
    previous = id;
    // The body runs at least once, so a gap of zero, from an id of 0 or a repeated id, still
    // writes "00" and is not lost.
    do {
      std::uint8_t byte = delta & 0x7f;
      delta >>= 7;
      if (delta != 0) byte |= 0x80;
      out += fmt::format("{:02x}", byte);
    } while (delta != 0);
  }
  return out;
}

// Reverses pack_file_ids: "05a702" becomes the bytes 05, a7 and 02. The first gives 5; the other
// two give 39 + 2 * 128 = 295, and the running sum makes that 300. Damaged text is not reported:
// the ids decoded up to that point are returned.
std::vector<std::uint32_t> unpack_file_ids(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  // Digits are taken in pairs, so a single one left at the end is ignored.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = hex_digit(text[i]);
    int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  std::vector<std::uint32_t> ids;
  std::uint32_t sum = 0;
  std::uint32_t value = 0;
  int shift = 0;
  for (std::uint8_t byte : bytes) {
    value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    if (byte & 0x80) {
      shift += 7;
      // Five groups, at shifts 0 to 28, cover all 32 bits. A fifth byte that still asks for more
      // brings the shift to 35, and shifting a 32-bit value that far is undefined, so decoding
      // stops and the unfinished value is dropped.
      if (shift >= 35) break;
      continue;
    }
    sum += value;
    ids.push_back(sum);
    value = 0;
    shift = 0;
  }
  return ids;
}

// The result is empty for a null id, for an id without a row and for a row with a null uuid, so
// callers cannot tell these apart. The null case returns without a query, which lets a top-level
// node pass its parent id straight in.
Result<std::optional<std::string>, DbError> node_uuid_by_id(Connection& core, std::string_view table,
                                                           std::optional<std::int64_t> id) {
  if (!id) return std::optional<std::string>{};
  ORVANE_TRY_ASSIGN(auto stmt, core.prepare(fmt::format("SELECT uuid FROM {} WHERE id = ?1", table)));
  ORVANE_TRY(stmt.bind(1, *id));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>{};
  ORVANE_TRY_ASSIGN(auto uuid, stmt.get_opt_text(0));
  return uuid;
}

// The comparison runs in code through to_lower, over the names of collections and smart lists
// until one matches. Lists of other kinds do not count.
Result<bool, DbError> collection_name_exists(Connection& core, std::string_view name) {
  ORVANE_TRY_ASSIGN(auto stmt, core.prepare("SELECT name FROM lists WHERE kind IN ('collection','smart')"));
  const std::string wanted = to_lower(name);
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) return false;
    ORVANE_TRY_ASSIGN(auto other, stmt.get_text(0));
    if (to_lower(other) == wanted) return true;
  }
}

Result<void, DbError> restore_renamed_children(Connection& core, std::string_view table,
                                               std::string_view parent_column,
                                               std::string_view name_column, std::int64_t parent_id,
                                               const std::vector<RenamedChild>& renamed) {
  // The WHERE clause asks that the child still has the numbered name and still sits under
  // `parent_id`. One renamed or moved by hand since then matches no row and keeps what the user
  // gave it. The children must therefore be back under the parent before this function is called.
  ORVANE_TRY_ASSIGN(auto update, core.prepare(fmt::format(
      "UPDATE {0} SET {1} = ?2 WHERE uuid = ?1 AND {1} = ?3 AND {2} = ?4", table, name_column,
      parent_column)));
  std::vector<const RenamedChild*> pending;
  for (const RenamedChild& r : renamed) pending.push_back(&r);
  // Children can wait on each other, hence the repeated passes. Say X goes from "A (1)" back to
  // "A", and Y from "A (1) (1)" back to "A (1)", with Y first in the list. Pass one leaves Y, as X
  // still holds its name, and renames X; pass two then renames Y.
  for (;;) {
    std::vector<const RenamedChild*> left;
    for (const RenamedChild* r : pending) {
      // The old name comes back only where no other sibling holds it now.
      ORVANE_TRY_ASSIGN(auto taken, sibling_names(core, table, parent_column, name_column, parent_id, r->uuid));
      std::int64_t changed = 0;
      if (!taken.count(to_lower(r->old_name))) {
        update.reset();
        ORVANE_TRY(update.bind(1, std::string_view(r->uuid)));
        ORVANE_TRY(update.bind(2, std::string_view(r->old_name)));
        ORVANE_TRY(update.bind(3, std::string_view(r->numbered_name)));
        ORVANE_TRY(update.bind(4, parent_id));
        ORVANE_TRY_ASSIGN(changed, update.execute());
      }
      if (changed == 0) left.push_back(r);
    }
    // A pass that renames nothing ends the loop. Without this check, a child whose old name stays
    // taken would keep it running forever.
    const bool progress = left.size() < pending.size();
    pending = std::move(left);
    if (!progress || pending.empty()) break;
  }
  // Leftover children keep their present names and are only logged. The function still succeeds,
  // so the caller's restore goes on and can commit.
  if (!pending.empty()) {
    logging::record(logging::Level::Warn, kLog,
                    "削除の undo: 番号を付けた子の名前を戻せなかった (手で改名・移動したか、同名が先にある)",
                    {{"left", std::to_string(pending.size())}, {"table", std::string(table)}});
  }
  return {};
}

Result<std::optional<TagTombstone>, DbError> capture_tag_tombstone(Db& db, std::int64_t tag_id,
                                                                   std::string_view uuid) {
  ORVANE_TRY_ASSIGN(auto core_part, db::with_core(db, [&](Connection& c)
                                                      -> Result<std::optional<TagTombstone>, DbError> {
    // Both the id and the uuid have to match, so a caller with a stale pair gets an empty result
    // and not the record of a different tag.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT uuid, name, color, parent_id, sort_order, created_at FROM tags WHERE id = ?1 AND uuid = ?2"));
    ORVANE_TRY(stmt.bind(1, tag_id));
    ORVANE_TRY(stmt.bind(2, uuid));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<TagTombstone>{};
    TagTombstone t;
    ORVANE_TRY_ASSIGN(t.uuid, stmt.get_text(0));
    ORVANE_TRY_ASSIGN(t.name, stmt.get_text(1));
    ORVANE_TRY_ASSIGN(t.color, stmt.get_opt_text(2));
    ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(3));
    ORVANE_TRY_ASSIGN(t.sort_order, stmt.get_i64(4));
    ORVANE_TRY_ASSIGN(t.created_at, stmt.get_i64(5));
    t.id = tag_id;
    ORVANE_TRY_ASSIGN(t.parent_uuid, node_uuid_by_id(c, "tags", parent));
    ORVANE_TRY_ASSIGN(auto children, c.prepare("SELECT uuid FROM tags WHERE parent_id = ?1 ORDER BY sort_order, name"));
    ORVANE_TRY(children.bind(1, tag_id));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, children.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto child, children.get_opt_text(0));
      // The restore finds children by uuid, so a child without one could not be brought back and
      // is left out.
      if (child) t.child_tag_uuids.push_back(std::move(*child));
    }
    return std::optional<TagTombstone>{std::move(t)};
  }));
  // No such tag: return the empty result before any library is opened.
  if (!core_part) return core_part;
  // `t` refers to the value inside `core_part`, so the attachments added below are part of what is
  // returned at the end.
  TagTombstone& t = *core_part;

  // The library uuids are copied out first, so this core call has ended before the libraries are
  // opened one after another.
  ORVANE_TRY_ASSIGN(auto libraries, db::with_core(db, [&](Connection& c) -> Result<std::vector<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid FROM libraries ORDER BY id"));
    std::vector<std::string> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto lib, stmt.get_text(0));
      out.push_back(std::move(lib));
    }
    return out;
  }));
  for (const std::string& lib : libraries) {
    auto ids = db::with_library_mut_existing(db, lib, [&](Connection& c)
                                                          -> Result<std::vector<std::uint32_t>, DbError> {
      // The sort is required: pack_file_ids takes the ids in ascending order.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT file_id FROM lib.file_tags WHERE tag_id = ?1 ORDER BY file_id"));
      ORVANE_TRY(stmt.bind(1, tag_id));
      std::vector<std::uint32_t> out;
      for (;;) {
        ORVANE_TRY_ASSIGN(bool more, stmt.step());
        if (!more) break;
        ORVANE_TRY_ASSIGN(auto file, stmt.get_u32(0));
        out.push_back(file);
      }
      return out;
    });
    // A library that cannot be read does not fail the capture; the tombstone simply carries no
    // links for it. A missing library in a sandbox is passed over without a log entry.
    if (!ids) {
      if (!(ids.error().library_missing() && db.sandbox())) {
        logging::record(logging::Level::Warn, kLog,
                        "tag tombstone: 付与関係の読取に失敗 (この library は復元対象外)",
                        {{"error", ids.error().display()}, {"lib", lib}});
      }
      continue;
    }
    // Libraries without links get no entry, and so the restore does not need to hold their
    // catalogues.
    if (!ids->empty()) t.attachments.emplace_back(lib, pack_file_ids(*ids));
  }
  return core_part;
}

Result<std::optional<RestoredTag>, DbError> restore_tag_tombstone(Db& db,
                                                                 const TagTombstone& tombstone) {
  RestoredTag restored;
  std::int64_t new_id = 0;
  bool inserted = false;
  // Every catalogue that gets links back is held before the tag is, so one
  // another program holds refuses the whole restore (busy) with nothing
  // written, rather than bringing the tag back without that library's links.
  std::vector<std::string> libraries;
  for (const auto& attachment : tombstone.attachments) libraries.push_back(attachment.first);
  auto left_out = infra::database::with_catalogue_writes(
      db, libraries, [&](std::vector<infra::database::HeldCatalogue>& held) -> Result<void, DbError> {
        ORVANE_TRY_ASSIGN(inserted, db::with_core_mut(db, [&](Connection& c) -> Result<bool, DbError> {
          ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Immediate));
          ORVANE_TRY_ASSIGN(bool exists, uuid_exists(c, "tags", tombstone.uuid));
          // Nothing has been written yet at this point. The false ends up in `inserted`, which
          // skips the links and makes the whole call return an empty optional.
          if (exists) return false;
          std::optional<std::int64_t> parent;
          if (tombstone.parent_uuid) {
            // When the old parent no longer exists, `parent` stays empty and the tag goes to the
            // top level.
            ORVANE_TRY_ASSIGN(parent, id_by_uuid(c, "tags", *tombstone.parent_uuid));
          }
          ORVANE_TRY_ASSIGN(auto taken, sibling_names(c, "tags", "parent_id", "name", parent, ""));
          // Back at the top level only because its parent is gone: the UCS tree's
          // name is not one it may take there.
          if (tombstone.parent_uuid && !parent) taken.insert(name_key("UCS"));
          restored.name = restored_tag_name(taken, tombstone.name);
          // This has to come before the insert. Afterwards the new row would itself be at or after
          // the position and could be shifted along with its siblings.
          ORVANE_TRY(make_room(c, "tags", "parent_id", "", parent, tombstone.sort_order, restored.name));

          // Its old id where no tag holds it (tag ids are never given twice, so
          // only a catalogue from before that holds it): links, smart rules and
          // journal entries that name it reach it again.
          std::optional<std::int64_t> old_id;
          if (tombstone.id) {
            ORVANE_TRY_ASSIGN(auto held, id_exists(c, "tags", *tombstone.id));
            if (!held) old_id = tombstone.id;
          }
          ORVANE_TRY_ASSIGN(auto insert, c.prepare(
              "INSERT INTO tags (uuid, name, color, parent_id, sort_order, created_at, id) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
          ORVANE_TRY(insert.bind(1, std::string_view(tombstone.uuid)));
          ORVANE_TRY(insert.bind(2, std::string_view(restored.name)));
          if (tombstone.color) {
            ORVANE_TRY(insert.bind(3, std::string_view(*tombstone.color)));
          } else {
            ORVANE_TRY(insert.bind_null(3));
          }
          ORVANE_TRY(insert.bind(4, parent));
          ORVANE_TRY(insert.bind(5, tombstone.sort_order));
          ORVANE_TRY(insert.bind(6, tombstone.created_at));
          ORVANE_TRY(insert.bind(7, old_id));
          ORVANE_TRY(insert.execute());
          // `old_id` may have been empty, in which case the database chose the id, so the one in
          // use is read back here. The rules, children and links below all use it.
          new_id = c.last_insert_rowid();
          // Needed only when another tag holds the old id: smart rules that still name the old one
          // are then moved to the new one. With the old id back in use, they already fit.
          if (tombstone.id && !old_id) ORVANE_TRY(tags::renumber_tag_in_smart_rules(c, *tombstone.id, new_id));
          ORVANE_TRY(put_back_into_rules(c, tombstone.narrowed_rules, new_id));

          // Only children still where the deletion put them come back.
          ORVANE_TRY_ASSIGN(auto back, c.prepare("UPDATE tags SET parent_id = ?1 WHERE uuid = ?2 AND parent_id IS ?3"));
          for (const std::string& child : tombstone.child_tag_uuids) {
            back.reset();
            ORVANE_TRY(back.bind(1, new_id));
            ORVANE_TRY(back.bind(2, std::string_view(child)));
            ORVANE_TRY(back.bind(3, parent));
            ORVANE_TRY(back.execute());
          }
          // The children have to be under `new_id` by now, as the rename looks for them there. It
          // also comes before the renumbering, where names decide between equal positions.
          ORVANE_TRY(restore_renamed_children(c, "tags", "parent_id", "name", new_id, tombstone.renamed));
          // Both levels changed: the old one lost the children and gained the tag, and the
          // children now form a level of their own.
          ORVANE_TRY(renumber(c, "tags", "parent_id", "name", "", parent));
          ORVANE_TRY(renumber(c, "tags", "parent_id", "name", "", new_id));
          // From here on the tag stays, even if a library's links cannot be put back.
          ORVANE_TRY(tx.commit());
          return true;
        }));
        if (!inserted) return {};
        // The result holds a 32-bit id, and one outside that range is given as 0. The links below
        // are still written with the full `new_id`.
        restored.new_tag_id = new_id >= 0 && new_id <= 0xffffffffLL ? static_cast<std::uint32_t>(new_id) : 0;
        for (const auto& attachment : tombstone.attachments) {
          const std::string& library_uuid = attachment.first;
          const auto& encoded = attachment.second;
          auto catalogue = std::find_if(held.begin(), held.end(), [&](const auto& h) { return h.uuid == library_uuid; });
          // A catalogue that could not be held is missing from `held`. Its reason comes back in
          // `left_out` and is logged after the call.
          if (catalogue == held.end()) continue;
          ORVANE_TRY_ASSIGN(auto library_id, db::with_core(db, [&](Connection& c) {
            return id_by_uuid(c, "libraries", library_uuid);
          }));
          // The library may have been removed from the core tables since the capture, and without
          // its id the links cannot be reported.
          if (!library_id) continue;
          auto done = reattach(*catalogue->connection, static_cast<std::uint32_t>(*library_id),
                               unpack_file_ids(encoded), new_id);
          // reattach has already undone its own partial work for this library, so the loop can go
          // on to the next one.
          if (!done) {
            logging::record(logging::Level::Warn, kLog, "tag tombstone: 付与の復元に失敗 (この library は skip)",
                            {{"error", done.error().display()}, {"lib", library_uuid}});
            continue;
          }
          restored.reattached.insert(restored.reattached.end(), done->begin(), done->end());
        }
        return {};
      });
  if (!left_out) return unexpected(std::move(left_out).error());
  for (const auto& [library_uuid, why] : *left_out) {
    logging::record(logging::Level::Warn, kLog, "tag tombstone: 付与の復元に失敗 (この library は skip)",
                    {{"error", why}, {"lib", library_uuid}});
  }
  if (!inserted) return std::optional<RestoredTag>{};
  return std::optional<RestoredTag>{std::move(restored)};
}

// Works like the tag restore but entirely within the core database, as folders have no links in
// the libraries. The result is the name the folder received, which may carry a number, so callers
// should show that and not the one in the tombstone.
Result<std::optional<std::string>, DbError> restore_folder_tombstone(Db& db, FolderTree tree,
                                                                    const FolderTombstone& tombstone) {
  const FolderTables tables = tables_of(tree);
  return db::with_core_mut(db, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(bool exists, uuid_exists(c, tables.folders, tombstone.uuid));
    if (exists) return std::optional<std::string>{};
    std::optional<std::int64_t> parent;
    if (tombstone.parent_folder_uuid) {
      ORVANE_TRY_ASSIGN(parent, id_by_uuid(c, tables.folders, *tombstone.parent_folder_uuid));
    }
    // A folder of the same name may have appeared meanwhile: the restored one
    // takes a numbered name rather than a second identical one. Its own child
    // folders go back below it, so one that moved up under its name is none.
    ORVANE_TRY_ASSIGN(auto taken, folder_names_without(c, tables.folders, parent, tombstone.child_folder_uuids));
    std::string name = infra::database::unique_name(taken, tombstone.name);
    // Run before the insert, so that the restored row is not shifted itself.
    ORVANE_TRY(make_room(c, tables.folders, "parent_folder_id", "", parent, tombstone.sort_order, name));

    // Its old id where no folder holds it (folder ids are never given twice,
    // so only a catalogue from before that holds it): smart rules, tabs and
    // the assistant's records that name it reach it again.
    std::optional<std::int64_t> old_id;
    if (tombstone.id) {
      ORVANE_TRY_ASSIGN(auto held, id_exists(c, tables.folders, *tombstone.id));
      if (!held) old_id = tombstone.id;
    }
    ORVANE_TRY_ASSIGN(auto insert, c.prepare(fmt::format(
        "INSERT INTO {} (uuid, name, color, parent_folder_id, sort_order, created_at, id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", tables.folders)));
    ORVANE_TRY(insert.bind(1, std::string_view(tombstone.uuid)));
    ORVANE_TRY(insert.bind(2, std::string_view(name)));
    if (tombstone.color) {
      ORVANE_TRY(insert.bind(3, std::string_view(*tombstone.color)));
    } else {
      ORVANE_TRY(insert.bind_null(3));
    }
    ORVANE_TRY(insert.bind(4, parent));
    ORVANE_TRY(insert.bind(5, tombstone.sort_order));
    ORVANE_TRY(insert.bind(6, tombstone.created_at));
    ORVANE_TRY(insert.bind(7, old_id));
    ORVANE_TRY(insert.execute());
    const std::int64_t new_id = c.last_insert_rowid();

    // Subfolders and items go through the same steps, each with its own table and its own list of
    // uuids.
    const std::pair<ChildTable, const std::vector<std::string>*> children[] = {
        {{tables.folders, "name", ""}, &tombstone.child_folder_uuids},
        {tables.items, &tombstone.child_item_uuids}};
    for (const auto& [child, uuids] : children) {
      // Unlike the tag restore, this also sets each child's position to its index in the recorded
      // list. If b of [a, b, c] has been moved elsewhere, it matches no row, and a and c get 0 and
      // 2; the renumbering below closes the gap.
      ORVANE_TRY_ASSIGN(auto back, c.prepare(fmt::format(
          "UPDATE {} SET parent_folder_id = ?1, sort_order = ?4 WHERE uuid = ?2 AND parent_folder_id IS ?3",
          child.table)));
      for (std::size_t k = 0; k < uuids->size(); ++k) {
        back.reset();
        ORVANE_TRY(back.bind(1, new_id));
        ORVANE_TRY(back.bind(2, std::string_view((*uuids)[k])));
        ORVANE_TRY(back.bind(3, parent));
        ORVANE_TRY(back.bind(4, static_cast<std::int64_t>(k)));
        ORVANE_TRY(back.execute());
      }
    }
    // A second loop, so that children of both kinds are back in place before names are returned
    // and positions closed up. Within it, names come before renumbering because they settle ties.
    for (const auto& [child, uuids] : children) {
      ORVANE_TRY(restore_renamed_children(c, child.table, "parent_folder_id", child.name_column, new_id,
                                      tombstone.renamed));
      ORVANE_TRY(renumber(c, child.table, "parent_folder_id", child.name_column, child.condition, parent));
      ORVANE_TRY(renumber(c, child.table, "parent_folder_id", child.name_column, child.condition, new_id));
    }
    ORVANE_TRY(tx.commit());
    return std::optional<std::string>{std::move(name)};
  });
}

}  // namespace orvane::domain::collections
