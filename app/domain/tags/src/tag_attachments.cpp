/*
 * Writes the links between files and tags, which live in each library's own catalogue while the
 * tags themselves are in core.db. One path inserts pairs into a single library and reports which
 * were new. The other undoes a list of recorded changes: it checks tag uuids against core.db,
 * groups the changes by library and runs one write transaction per library. A library that fails
 * therefore loses only its own share, and every change ends up counted as either reverted or
 * skipped.
 */
#include "domain_tags/tag_attachments.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/logging.h"
#include "base/result.h"
#include "database/libraries.h"

namespace orvane::domain::tags {

using infra::database::Connection;
using infra::database::LibraryError;
using infra::database::SqlResult;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::tag";

// Adds in 64 bits and stops at the 32-bit maximum instead of wrapping: 4294967290 plus 10 gives
// 4294967295.
std::uint32_t saturating_add(std::uint32_t a, std::size_t b) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(kMax, std::uint64_t{a} + b));
}

// One library's share of a revert, inside its own transaction. Fills
// `applied` only with changes that changed a row.
Result<void, DbError> revert_in_library(Connection& c, const std::vector<const TagChange*>& group,
                                        std::vector<TagChange>& applied) {
  ORVANE_TRY_ASSIGN(auto tx, infra::database::begin_catalogue_write(c));
  ORVANE_TRY_ASSIGN(auto file_exists, c.prepare("SELECT 1 FROM lib.files WHERE id = ?1"));
  ORVANE_TRY_ASSIGN(auto tag_exists, c.prepare("SELECT EXISTS(SELECT 1 FROM tags WHERE id = ?1)"));
  ORVANE_TRY_ASSIGN(auto insert,
                c.prepare("INSERT OR IGNORE INTO lib.file_tags (file_id, tag_id) VALUES (?1, ?2)"));
  ORVANE_TRY_ASSIGN(auto remove,
                c.prepare("DELETE FROM lib.file_tags WHERE file_id = ?1 AND tag_id = ?2"));
  for (const TagChange* change : group) {
    std::int64_t changed = 0;
    // Undoing inverts the change: one that attached a tag deletes the link, one that detached it
    // puts the link back.
    if (change->attached) {
      remove.reset();
      ORVANE_TRY(remove.bind(1, change->file_id));
      ORVANE_TRY(remove.bind(2, std::int64_t{change->tag_id}));
      ORVANE_TRY_ASSIGN(changed, remove.execute());
    } else {
      // The file or the tag may have gone since the change was recorded. SQLite foreign keys do
      // not reach across attached databases, so the tag in particular has to be looked up by hand
      // before the link is inserted.
      file_exists.reset();
      ORVANE_TRY(file_exists.bind(1, change->file_id));
      ORVANE_TRY_ASSIGN(bool has_file, file_exists.step());
      if (!has_file) continue;
      tag_exists.reset();
      ORVANE_TRY(tag_exists.bind(1, std::int64_t{change->tag_id}));
      // SELECT EXISTS yields one row whatever the answer, so the result of the step says nothing;
      // the answer is in column 0.
      ORVANE_TRY(tag_exists.step());
      ORVANE_TRY_ASSIGN(bool has_tag, tag_exists.get_bool(0));
      if (!has_tag) continue;
      insert.reset();
      ORVANE_TRY(insert.bind(1, change->file_id));
      ORVANE_TRY(insert.bind(2, std::int64_t{change->tag_id}));
      ORVANE_TRY_ASSIGN(changed, insert.execute());
    }
    // A link already gone, or already back, changes no row and is left out, so the caller counts
    // it as skipped.
    if (changed > 0) applied.push_back(*change);
  }
  ORVANE_TRY(tx.commit());
  return {};
}

}  // namespace

Result<FileTagInsertResult, DbError> insert_file_tags(Db& db, std::uint32_t library_id,
                                                      const std::vector<FileTagPair>& pairs) {
  auto uuid = infra::database::require_library_uuid(db, library_id);
  if (!uuid) {
    // An unknown library id gets its own error kind, a database error passes through unchanged,
    // and anything else is carried as text.
    if (uuid.error().not_found()) {
      return unexpected(DbError::library_missing(std::to_string(library_id)));
    }
    if (const DbError* e = uuid.error().db()) return unexpected(*e);
    return unexpected(DbError::other(uuid.error().display()));
  }
  return db::with_library_mut(db, *uuid, [&](Connection& c) -> Result<FileTagInsertResult, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, infra::database::begin_catalogue_write(c));
    ORVANE_TRY_ASSIGN(auto result, insert_file_tags_held(c, pairs));
    ORVANE_TRY(tx.commit());
    return result;
  });
}

// Neither begins nor commits: the caller holds the write transaction and decides when the links
// become permanent.
Result<FileTagInsertResult, DbError> insert_file_tags_held(Connection& c, const std::vector<FileTagPair>& pairs) {
  FileTagInsertResult result;
  ORVANE_TRY_ASSIGN(auto insert, c.prepare("INSERT OR IGNORE INTO lib.file_tags (file_id, tag_id) VALUES (?1, ?2)"));
  for (const FileTagPair& pair : pairs) {
    insert.reset();
    ORVANE_TRY(insert.bind(1, pair.file_id));
    ORVANE_TRY(insert.bind(2, std::int64_t{pair.tag_id}));
    ORVANE_TRY_ASSIGN(auto changed, insert.execute());
    // An ignored insert changes no row, so only links that are new are reported, while `processed`
    // counts each pair. The same new pair given twice yields processed 2 and one entry in
    // `inserted`.
    if (changed == 1) result.inserted.push_back(pair);
    result.processed = saturating_add(result.processed, 1);
  }
  return result;
}

Result<std::unordered_map<std::int32_t, std::string>, DbError> tag_uuid_by_id(
    Db& db, const std::set<std::int32_t>& tag_ids) {
  using Map = std::unordered_map<std::int32_t, std::string>;
  if (tag_ids.empty()) return Map{};
  return db::with_core(db, [&](Connection& c) -> Result<Map, DbError> {
    Map out;
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid FROM tags WHERE id = ?1"));
    for (std::int32_t id : tag_ids) {
      stmt.reset();
      ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      // An id without a row, or with a null uuid, gets no entry; for a stamped change that later
      // counts as a mismatch.
      if (!row) continue;
      ORVANE_TRY_ASSIGN(auto uuid, stmt.get_opt_text(0));
      if (uuid) out.emplace(id, std::move(*uuid));
    }
    return out;
  });
}

Result<TagRevertResult, DbError> apply_tag_attachments(Db& db,
                                                       const std::vector<TagChange>& changes) {
  TagRevertResult result;
  if (changes.empty()) return result;

  std::set<std::int32_t> stamped;
  for (const TagChange& c : changes) {
    // Only stamped changes need the look-up; one without a uuid is matched by its id alone.
    if (c.tag_uuid) stamped.insert(c.tag_id);
  }
  ORVANE_TRY_ASSIGN(auto uuids, tag_uuid_by_id(db, stamped));

  // A change stamped with a uuid applies only to that very tag: an id reused
  // by a newer tag must not receive the old tag's attachments.
  std::map<std::int32_t, std::vector<const TagChange*>> groups;
  std::vector<std::int32_t> library_order;
  for (const TagChange& c : changes) {
    if (c.tag_uuid) {
      auto it = uuids.find(c.tag_id);
      if (it == uuids.end() || it->second != *c.tag_uuid) {
        result.skipped = saturating_add(result.skipped, 1);
        continue;
      }
    }
    auto [slot, fresh] = groups.try_emplace(c.library_id);
    if (fresh) library_order.push_back(c.library_id);
    // The groups point into `changes`, which must stay unmodified until the last library is done.
    slot->second.push_back(&c);
  }

  std::vector<std::uint32_t> ids;
  for (std::int32_t id : library_order) {
    if (id >= 0) ids.push_back(static_cast<std::uint32_t>(id));
  }
  ORVANE_TRY_ASSIGN(auto libraries, infra::database::load_libraries_by_ids(db, ids));

  for (std::int32_t library_id : library_order) {
    const auto& group = groups[library_id];
    // A negative id was never looked up, so it is sent to the not-found branch without a cast that
    // would make it a large positive number.
    auto lib = library_id < 0 ? libraries.end()
                              : libraries.find(static_cast<std::uint32_t>(library_id));
    if (lib == libraries.end()) {
      result.skipped = saturating_add(result.skipped, group.size());
      continue;
    }
    std::vector<TagChange> applied;
    auto done = db::with_library_mut_existing(
        db, lib->second.uuid,
        [&](Connection& c) -> Result<void, DbError> { return revert_in_library(c, group, applied); });
    // The failed transaction may already have put entries in `applied`. They are dropped here
    // unread, and the whole group counts as skipped.
    if (!done) {
      logging::record(logging::Level::Warn, kLog, "MCP tag undo: library を skip",
                      {{"library_id", std::to_string(library_id)},
                       {"error", done.error().display()}});
      result.skipped = saturating_add(result.skipped, group.size());
      // A missing library is only counted as skipped; other errors also name the library and the
      // reason to the caller.
      if (done.error().kind() != infra::database::DbErrorKind::LibraryMissing) {
        result.failed_libraries.emplace_back(library_id, done.error().display());
      }
      continue;
    }
    // With 5 changes in the group and 3 that altered a row, 2 are added to skipped and 3 to
    // reverted.
    result.skipped = saturating_add(result.skipped, group.size() - applied.size());
    result.reverted = saturating_add(result.reverted, applied.size());
    for (TagChange& c : applied) result.applied.push_back(std::move(c));
  }
  return result;
}

}  // namespace orvane::domain::tags
