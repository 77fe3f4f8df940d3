// Replacing older copies of a library on import.
#include "domain_transfer/library_replacement.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/logging.h"
#include "database/db.h"
#include "database/libraries.h"
#include "base/result.h"
#include "domain_collections/collection_import.h"
#include "domain_library/library_rows.h"
#include "domain_transfer/carry_over.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {
namespace {

namespace dbs = infra::database;
namespace fs = std::filesystem;
constexpr std::string_view kLog = "orvane::domain::library_io::import";

// Adds with saturation. The sum is made in 64 bits so that passing the 32-bit limit can be seen:
// 4294967290 + 10 gives 4294967300, which is stored as 4294967295 instead of wrapping to 4.
void add(std::uint32_t& counter, std::uint64_t n) {
  const std::uint64_t sum = std::uint64_t{counter} + n;
  counter = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

// True when stat succeeds. It follows symlinks and does not open the file, so false covers a
// missing file as well as a directory that cannot be searched.
bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

fs::path catalogue_of(dbs::Db& db, const std::string& uuid) {
  return db.data_dir() / "libs" / uuid / "meta.db";
}

// Tallies for a single old copy. They are added to the ReplaceOutcome only after that copy's
// transaction has committed, so a copy that is rolled back leaves no trace in the totals.
// `smart_lists` keeps ids besides the plain count so that a collection rewritten for two copies
// can be counted once overall.
struct CopyCounts {
  std::uint64_t kept = 0, dropped = 0, dropped_old_missing = 0, smart = 0;
  std::uint32_t tags = 0, ratings = 0;
  std::set<std::int64_t> smart_lists;
};

// Keeps a database fault apart from a missing row: an error that carries a DbError is passed on as
// such, and what remains is reported as library_not_found with the id.
Result<std::string, LibraryIoError> uuid_of(dbs::Db& db, std::uint32_t id) {
  auto uuid = dbs::require_library_uuid(db, id);
  if (uuid) return std::move(*uuid);
  if (const auto* fault = uuid.error().db()) return unexpected(LibraryIoError(*fault));
  return unexpected(LibraryIoError::library_not_found(id));
}

// A reference the new copy has no file for.
void count_lost(const FileCarryMap& refs, CopyCounts& counts) {
  // The conditional yields the counter itself, which is then incremented. The flag belongs to the
  // whole map, so the lost references of one copy all land in the same counter.
  ++(refs.old_meta_missing ? counts.dropped_old_missing : counts.dropped);
}

// History: each distinct file once, by the snapshot's map of every old file.
using HistoryMap = std::unordered_map<std::uint32_t, std::optional<std::uint32_t>>;

Result<HistoryMap, dbs::DbError> map_history_files(dbs::Connection& core, std::int64_t old_n,
                                                   const UserDataSnapshot& snapshot) {
  // A key with an empty value is a file known to have no counterpart in the new copy.
  HistoryMap history_map;
  ORVANE_TRY_ASSIGN(auto st,
                core.prepare("SELECT file_id FROM history_entries WHERE library_id = ?1"));
  ORVANE_TRY(st.bind(1, old_n));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
    // Ids that do not fit 32 bits are skipped, since the cast would turn 4294967296 into file 0.
    // move_history applies the same test, so such rows stay with the old library id.
    if (id < 0 || id > 0xFFFFFFFFll) continue;
    const auto old_file = static_cast<std::uint32_t>(id);
    // emplace leaves an existing key alone, so a file with ten history rows still gives one entry.
    history_map.emplace(old_file, snapshot.file_map.new_id(old_file));
  }
  return history_map;
}

// Collection members of the old copy, moved onto the new copy's files.
Result<void, dbs::DbError> move_collection_members(dbs::Connection& core, std::int64_t old_n,
                                                   std::int64_t new_n, const FileCarryMap& refs,
                                                   CopyCounts& counts) {
  struct Member {
    std::int64_t list_id, file_id, position, added_at;
  };
  // Rows are gathered before anything is written, so list_items is not changed while a SELECT on
  // it is still being stepped.
  std::vector<Member> members;
  ORVANE_TRY_ASSIGN(
      auto read,
      core.prepare_cached(
          "SELECT list_id, file_id, position, added_at FROM list_items WHERE library_id = ?1"));
  ORVANE_TRY(read.bind(1, old_n));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, read.step());
    if (!row) break;
    Member m{};
    ORVANE_TRY_ASSIGN(m.list_id, read.get_i64(0));
    ORVANE_TRY_ASSIGN(m.file_id, read.get_i64(1));
    ORVANE_TRY_ASSIGN(m.position, read.get_i64(2));
    ORVANE_TRY_ASSIGN(m.added_at, read.get_i64(3));
    members.push_back(m);
  }
  ORVANE_TRY_ASSIGN(
      auto insert,
      core.prepare_cached("INSERT OR IGNORE INTO list_items (list_id, library_id, file_id, "
                          "position, added_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
  for (const auto& m : members) {
    std::optional<std::uint32_t> to;
    // An id outside the 32-bit range leaves `to` empty and is counted as lost, just like a file
    // that has no counterpart.
    if (m.file_id >= 0 && m.file_id <= 0xFFFFFFFFll)
      to = refs.new_id(static_cast<std::uint32_t>(m.file_id));
    if (!to) {
      count_lost(refs, counts);
      continue;
    }
    // SQLite does not accept new bindings on a statement that has been stepped and not yet reset.
    insert.reset();
    ORVANE_TRY(insert.bind(1, m.list_id));
    ORVANE_TRY(insert.bind(2, new_n));
    ORVANE_TRY(insert.bind(3, std::int64_t{*to}));
    ORVANE_TRY(insert.bind(4, m.position));
    ORVANE_TRY(insert.bind(5, m.added_at));
    ORVANE_TRY_ASSIGN(auto changed, insert.execute());
    // A row skipped by OR IGNORE changes nothing, so it adds 0 here and is counted neither as kept
    // nor as dropped.
    counts.kept += static_cast<std::uint64_t>(changed);
  }
  // Removes the old copy's rows, including those that found no new file; for these the counters
  // are all that remains.
  ORVANE_TRY_ASSIGN(auto del, core.prepare_cached("DELETE FROM list_items WHERE library_id = ?1"));
  ORVANE_TRY(del.bind(1, old_n));
  ORVANE_TRY(del.execute());
  return {};
}

// Checked entries of the old copy, moved onto the new copy's files.
Result<void, dbs::DbError> move_check_entries(dbs::Connection& core, std::int64_t old_n,
                                              std::int64_t new_n, const FileCarryMap& refs,
                                              CopyCounts& counts) {
  // Works like move_collection_members: read everything, insert under the new library, then delete
  // the old rows. Both functions add to the same counters, so `kept` and the dropped counts mix
  // collection members with checked entries.
  std::vector<std::pair<std::int64_t, std::int64_t>> checked;
  ORVANE_TRY_ASSIGN(
      auto read,
      core.prepare("SELECT file_id, added_at FROM check_entries WHERE library_id = ?1"));
  ORVANE_TRY(read.bind(1, old_n));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, read.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto file, read.get_i64(0));
    ORVANE_TRY_ASSIGN(auto added, read.get_i64(1));
    checked.emplace_back(file, added);
  }
  ORVANE_TRY_ASSIGN(auto insert, core.prepare("INSERT OR IGNORE INTO check_entries (library_id, "
                                          "file_id, added_at) VALUES (?1, ?2, ?3)"));
  for (const auto& [file, added] : checked) {
    std::optional<std::uint32_t> to;
    if (file >= 0 && file <= 0xFFFFFFFFll) to = refs.new_id(static_cast<std::uint32_t>(file));
    if (!to) {
      count_lost(refs, counts);
      continue;
    }
    insert.reset();
    ORVANE_TRY(insert.bind(1, new_n));
    ORVANE_TRY(insert.bind(2, std::int64_t{*to}));
    ORVANE_TRY(insert.bind(3, added));
    ORVANE_TRY_ASSIGN(auto changed, insert.execute());
    counts.kept += static_cast<std::uint64_t>(changed);
  }
  ORVANE_TRY_ASSIGN(auto del, core.prepare("DELETE FROM check_entries WHERE library_id = ?1"));
  ORVANE_TRY(del.bind(1, old_n));
  ORVANE_TRY(del.execute());
  return {};
}

// History entries whose file the new copy has move onto it; the others stay.
Result<void, dbs::DbError> move_history(dbs::Connection& core, std::int64_t old_n, std::int64_t new_n,
                                        const HistoryMap& history_map) {
  // Row ids are collected first because the update changes library_id, the very column the SELECT
  // filters on.
  std::vector<std::pair<std::int64_t, std::uint32_t>> moves;  // (row id, new file id)
  ORVANE_TRY_ASSIGN(auto read,
                core.prepare("SELECT id, file_id FROM history_entries WHERE library_id = ?1"));
  ORVANE_TRY(read.bind(1, old_n));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, read.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto id, read.get_i64(0));
    ORVANE_TRY_ASSIGN(auto file, read.get_i64(1));
    if (file < 0 || file > 0xFFFFFFFFll) continue;
    auto it = history_map.find(static_cast<std::uint32_t>(file));
    // Both tests are needed: the file must be in the map and must have a counterpart. Rows that
    // fail either keep their old library and file ids, and nothing is counted for them.
    if (it != history_map.end() && it->second) moves.emplace_back(id, *it->second);
  }
  ORVANE_TRY_ASSIGN(
      auto update,
      core.prepare("UPDATE history_entries SET library_id = ?1, file_id = ?2 WHERE id = ?3"));
  // The rows are updated in place, so their ids and remaining columns are kept, unlike members and
  // checked entries, which are inserted anew.
  for (const auto& [id, file] : moves) {
    update.reset();
    ORVANE_TRY(update.bind(1, new_n));
    ORVANE_TRY(update.bind(2, std::int64_t{file}));
    ORVANE_TRY(update.bind(3, id));
    ORVANE_TRY(update.execute());
  }
  return {};
}

// The tree place and settings of the first copy, and the set memberships of
// every copy.
Result<void, dbs::DbError> move_place_and_sets(dbs::Connection& core, std::int64_t old_n,
                                               std::int64_t new_n, bool first) {
  auto run2 = [&](std::string_view sql, std::int64_t a,
                  std::int64_t b) -> Result<void, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto st, core.prepare(sql));
    ORVANE_TRY(st.bind(1, a));
    // The DELETE below has a single parameter, and binding a second one would be a range error in
    // SQLite. Its `b` is therefore ignored and passed as 0.
    if (st.parameter_count() >= 2) ORVANE_TRY(st.bind(2, b));
    ORVANE_TRY(st.execute());
    return {};
  };
  // Place and settings come from one copy only; a later copy would otherwise overwrite what the
  // first one gave.
  if (first) {
    ORVANE_TRY(
        run2("UPDATE libraries SET parent_folder_id = (SELECT parent_folder_id FROM libraries "
             "WHERE id = ?1), "
             "sort_order = (SELECT sort_order FROM libraries WHERE id = ?1), "
             "color = (SELECT color FROM libraries WHERE id = ?1), "
             "watch_enabled = (SELECT watch_enabled FROM libraries WHERE id = ?1), "
             "watch_off_by_program = (SELECT watch_off_by_program FROM libraries WHERE id = ?1) WHERE id = ?2",
             old_n, new_n));
    // The new library's own memberships are cleared once, before the first copy's are added.
    // Example: the new library is in set 1, the first copy in set 2, the second in sets 2 and 3;
    // the result is sets 2 and 3.
    ORVANE_TRY(run2("DELETE FROM library_set_members WHERE library_id = ?1", new_n, 0));
  }
  ORVANE_TRY(
      run2("INSERT OR IGNORE INTO library_set_members (set_id, library_id)\n"
           "SELECT set_id, ?2 FROM library_set_members WHERE library_id = ?1",
           old_n, new_n));
  return {};
}

// Smart collections scoped to the old copy are scoped to the new one.
Result<void, dbs::DbError> repoint_smart_scopes(dbs::Connection& core, std::uint32_t old_id,
                                                std::uint32_t new_id, CopyCounts& counts) {
  // Rewritten queries are held back until the read is finished, since the update touches the
  // column being read.
  std::vector<std::pair<std::int64_t, std::string>> rewrites;
  ORVANE_TRY_ASSIGN(
      auto read,
      core.prepare("SELECT id, query FROM lists WHERE kind = 'smart' AND query IS NOT NULL"));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, read.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto id, read.get_i64(0));
    ORVANE_TRY_ASSIGN(auto query, read.get_text(1));
    // An empty result means that the query needs no rewrite for this pair of ids, so its row is
    // left untouched and not counted.
    if (auto moved = repoint_smart_query(query, old_id, new_id))
      rewrites.emplace_back(id, std::move(*moved));
  }
  ORVANE_TRY_ASSIGN(auto update, core.prepare("UPDATE lists SET query = ?1 WHERE id = ?2"));
  for (const auto& [id, query] : rewrites) {
    update.reset();
    ORVANE_TRY(update.bind(1, std::string_view(query)));
    ORVANE_TRY(update.bind(2, id));
    ORVANE_TRY(update.execute());
    ++counts.smart;
    counts.smart_lists.insert(id);
  }
  return {};
}

// The core side of one copy's replacement, inside its transaction: members,
// checked entries, history, tree place, set memberships and smart scopes.
Result<void, dbs::DbError> move_references(dbs::Connection& core, std::uint32_t old_id,
                                           std::uint32_t new_id, const FileCarryMap& refs,
                                           const UserDataSnapshot& snapshot, bool first,
                                           CopyCounts& counts) {
  const auto old_n = std::int64_t{old_id};
  const auto new_n = std::int64_t{new_id};
  // Two maps are in play: `refs` moves collection members and checked entries, while history goes
  // by the snapshot's file map. A failure in any step returns at once with the earlier steps
  // already written, so the caller has to roll back.
  ORVANE_TRY_ASSIGN(auto history_map, map_history_files(core, old_n, snapshot));
  ORVANE_TRY(move_collection_members(core, old_n, new_n, refs, counts));
  ORVANE_TRY(move_check_entries(core, old_n, new_n, refs, counts));
  ORVANE_TRY(move_history(core, old_n, new_n, history_map));
  ORVANE_TRY(move_place_and_sets(core, old_n, new_n, first));
  ORVANE_TRY(repoint_smart_scopes(core, old_id, new_id, counts));
  return {};
}

}  // namespace

// Finds libraries that share the fingerprint or the original uuid. The order by id matters: the
// first copy replaced gives its place, settings, ratings and colours. No library is excluded by
// id, so a listing taken once the new library's row exists can contain that row too.
Result<std::vector<OlderCopy>, dbs::DbError> list_older_copies(
    dbs::Db& db, const std::optional<std::string>& fingerprint, const std::string& original_uuid) {
  return dbs::db::with_core(
      db, [&](dbs::Connection& c) -> Result<std::vector<OlderCopy>, dbs::DbError> {
        ORVANE_TRY_ASSIGN(auto st,
                      c.prepare("SELECT id, display_name FROM libraries WHERE (?1 IS NOT NULL AND "
                                "content_fingerprint = ?1) OR original_uuid = ?2 ORDER BY id"));
        if (fingerprint) {
          ORVANE_TRY(st.bind(1, std::string_view(*fingerprint)));
        } else {
          // With ?1 null the fingerprint half of the condition is false, which leaves the match on
          // original_uuid alone.
          ORVANE_TRY(st.bind_null(1));
        }
        ORVANE_TRY(st.bind(2, std::string_view(original_uuid)));
        std::vector<OlderCopy> out;
        for (;;) {
          ORVANE_TRY_ASSIGN(bool row, st.step());
          if (!row) break;
          ORVANE_TRY_ASSIGN(auto id, st.get_u32(0));
          ORVANE_TRY_ASSIGN(auto name, st.get_text(1));
          out.push_back(OlderCopy{id, std::move(name)});
        }
        return out;
      });
}

// SQLite changes this value when another connection commits to the same database. Values can be
// compared only when read on the same connection, which is why a carry keeps its old catalogue
// open.
Result<std::int64_t, dbs::DbError> read_data_version(dbs::Connection& c) {
  ORVANE_TRY_ASSIGN(auto v, c.query_i64("PRAGMA data_version"));
  return v;
}

void undo_pre_applied_carries(const fs::path& new_meta, std::vector<PreAppliedCarry> carries) {
  // Undone in reverse of the order they were applied, so each undo meets the catalogue as its own
  // carry left it: carries 0, 1, 2 are taken back as 2, 1, 0. A failed restore is logged and the
  // others are still tried.
  std::sort(carries.begin(), carries.end(),
            [](const PreAppliedCarry& a, const PreAppliedCarry& b) { return a.order > b.order; });
  for (auto& carry : carries) {
    if (auto restored = collections::restore_library_user_data(new_meta, carry.outcome.undo);
        !restored) {
      logging::record(logging::Level::Warn, kLog,
                      "上書きインポート: 先に書いたタグ・評価を戻せませんでした",
                      {{"error", restored.error().display()},
                       {"old_id", std::to_string(carry.old_library_id)}});
    }
  }
  // The old catalogues' connections close with the carries.
}

// Writes the old copies' values into the new catalogue ahead of the core transaction, to keep that
// transaction short. It is all or nothing: if one copy fails, the carries already made are undone
// and the result is empty, and replace_library_on_import then makes the values inside the
// transaction.
std::vector<PreAppliedCarry> pre_apply_carries(dbs::Db& db, const std::string& new_uuid,
                                               const std::vector<std::uint32_t>& old_ids) {
  const fs::path new_meta = catalogue_of(db, new_uuid);
  std::vector<PreAppliedCarry> carries;
  for (std::size_t order = 0; order < old_ids.size(); ++order) {
    const std::uint32_t old_id = old_ids[order];
    auto made = [&]() -> Result<PreAppliedCarry, LibraryIoError> {
      auto old_uuid = uuid_of(db, old_id);
      ORVANE_TRY(old_uuid);
      const fs::path old_meta = catalogue_of(db, *old_uuid);
      PreAppliedCarry carry;
      carry.old_library_id = old_id;
      carry.order = order;
      // Only the first copy in the list passes on ratings and colours; pre_applied_is_stale later
      // checks that this still fits.
      carry.with_ratings_and_colours = order == 0;
      auto read = [&]() -> Result<void, dbs::DbError> {
        ORVANE_TRY_ASSIGN(auto new_db, open_db_read_only(new_meta));
        if (metadata_readable(old_meta)) {
          ORVANE_TRY_ASSIGN(auto old_db, open_db_read_only(old_meta));
          // Read before the snapshot on purpose. A commit that falls between the two reads then
          // shows up later as a changed version; with the order swapped it would go unnoticed.
          ORVANE_TRY_ASSIGN(carry.old_data_version, read_data_version(old_db));
          ORVANE_TRY_ASSIGN(carry.snapshot, read_user_data_from_db(old_db, new_db));
          carry.old_meta_present = true;
          // The connection must outlive this function, because the later version check has to run
          // on it.
          carry.old_db = std::move(old_db);
        } else {
          ORVANE_TRY_ASSIGN(carry.snapshot, read_user_data(old_meta, new_db));
        }
        ORVANE_TRY_ASSIGN(carry.outcome,
                      apply_user_data(new_meta, carry.snapshot, carry.with_ratings_and_colours));
        return {};
      }();
      if (!read) return unexpected(LibraryIoError(read.error()));
      return carry;
    }();
    if (!made) {
      logging::record(
          logging::Level::Warn, kLog,
          "上書きインポート: 手元の値を先に書けませんでした (確定区間の中で作り直します)",
          {{"error", made.error().display()}, {"old_id", std::to_string(old_id)}});
      undo_pre_applied_carries(new_meta, std::move(carries));
      return {};
    }
    carries.push_back(std::move(*made));
  }
  return carries;
}

// Whether the old copy changed since its values were pre-applied, or the
// pre-application was made for another place in the listing.
Result<bool, LibraryIoError> pre_applied_is_stale(PreAppliedCarry& pre, bool first,
                                                  const fs::path& old_meta) {
  // The cheap test comes first, and each later one runs only while the carry still counts as
  // fresh. A catalogue that was absent and now exists is stale, and so is one that was present and
  // is now gone.
  bool stale = pre.with_ratings_and_colours != first;
  if (!stale && !pre.old_meta_present) stale = metadata_readable(old_meta);
  if (!stale && pre.old_meta_present) {
    if (!metadata_readable(old_meta)) {
      stale = true;
    } else {
      // Asked on the connection that gave old_data_version; a newly opened one would give a number
      // that cannot be compared.
      auto version = read_data_version(*pre.old_db);
      if (!version) return unexpected(LibraryIoError(version.error()));
      stale = *version != pre.old_data_version;
    }
  }
  return stale;
}

// The core side of one copy's replacement and its commit: references moved,
// values carried (or the pre-applied ones counted), the old rows deleted and
// the replacement recorded. `undo` receives what was written into the new
// catalogue.
Result<void, dbs::DbError> replace_in_core(dbs::Connection& core, dbs::Transaction& tx,
                                           const OlderCopy& copy, const std::string& old_uuid,
                                           const fs::path& old_meta, std::uint32_t new_id,
                                           const std::string& new_uuid, const fs::path& new_meta,
                                           bool first, std::optional<PreAppliedCarry>& pre,
                                           std::optional<UserDataUndo>& undo, CopyCounts& counts) {
  FileCarryMap refs;
  UserDataSnapshot snapshot;
  {
    ORVANE_TRY_ASSIGN(auto new_db, open_db_read_only(new_meta));
    // Must run while the old copy's references are still in core, because move_references deletes
    // or repoints them.
    ORVANE_TRY_ASSIGN(refs, map_referenced_files(core, copy.library_id, old_meta, new_db));
    if (pre) {
      // The staleness check is over, so the connection to the old catalogue is closed here and not
      // held until the commit.
      pre->old_db.reset();
      snapshot = pre->snapshot;
    } else {
      ORVANE_TRY_ASSIGN(snapshot, read_user_data(old_meta, new_db));
    }
  }
  // Has to come before delete_library_rows: the place, settings and set memberships are read from
  // the old library's own rows.
  ORVANE_TRY(move_references(core, copy.library_id, new_id, refs, snapshot, first, counts));
  if (pre) {
    counts.tags = pre->outcome.tags_carried;
    counts.ratings = pre->outcome.ratings_kept;
  } else {
    // The new catalogue is a separate database, so a rollback of core does not take these writes
    // back. `undo` is therefore handed out before any later step can fail.
    ORVANE_TRY_ASSIGN(auto carried, apply_user_data(new_meta, snapshot, first));
    counts.tags = carried.tags_carried;
    counts.ratings = carried.ratings_kept;
    undo = std::move(carried.undo);
  }
  ORVANE_TRY(library::delete_library_rows(core, copy.library_id, old_uuid));
  // Recorded in the same transaction as the deletion, so neither can be stored without the other.
  ORVANE_TRY(library::append_replacement_record(core, {copy.library_id, old_uuid, new_id, new_uuid}));
  ORVANE_TRY(tx.commit());
  return {};
}

// One replaced copy in the outcome and the log.
void count_replaced(ReplaceOutcome& out, const OlderCopy& copy, const std::string& old_uuid,
                    const CopyCounts& counts, std::set<std::int64_t>& smart_lists) {
  // Runs only after the commit. Filling replaced_ids also has an effect on the caller, which
  // treats a copy as the first as long as this list is empty.
  out.replaced_uuids.push_back(old_uuid);
  out.replaced_ids.push_back(copy.library_id);
  logging::record(
      logging::Level::Info, kLog,
      fmt::format(
          "上書きインポート: 既存ライブラリ「{}」(id={}) を削除し、コレクションを引き継ぎました",
          copy.display_name, copy.library_id),
      {{"kept", std::to_string(counts.kept)},
       {"dropped", std::to_string(counts.dropped)},
       {"dropped_old_missing", std::to_string(counts.dropped_old_missing)},
       {"smart", std::to_string(counts.smart)}});
  add(out.carried_items, counts.kept);
  add(out.dropped_items, counts.dropped);
  add(out.dropped_items_old_missing, counts.dropped_old_missing);
  add(out.tags_carried, counts.tags);
  add(out.ratings_kept, counts.ratings);
  // The ids are merged instead of the counts: a collection scoped to two old copies is logged once
  // for each, but adds 1 to the final total.
  smart_lists.insert(counts.smart_lists.begin(), counts.smart_lists.end());
  // The name reported is that of the first copy actually replaced.
  if (!out.replaced_name) out.replaced_name = copy.display_name;
}

ReplaceOutcome replace_library_on_import(
    dbs::Db& db, const Result<std::vector<OlderCopy>, dbs::DbError>& listing, std::uint32_t new_id,
    const std::string& new_uuid, std::vector<PreAppliedCarry> carries) {
  // Every copy gets its own transaction, so one failure leaves the copies already replaced as they
  // are and the loop goes on to the next. Values written ahead into the new catalogue are either
  // used by their copy or taken back.
  ReplaceOutcome out;
  const fs::path new_meta = catalogue_of(db, new_uuid);
  if (!listing) {
    const std::string text = listing.error().display();
    logging::warn(
        kLog, "上書きインポート: 既存ライブラリの列挙に失敗 ({})。重複削除をスキップします", text);
    out.replace_check_failed = true;
    out.replace_error = text;
    // Without a listing no copy will be replaced, so values already written must not stay in the
    // new library.
    undo_pre_applied_carries(new_meta, std::move(carries));
    return out;
  }
  // Carries made for another listing are taken back before anything else.
  bool same_listing = carries.size() == listing->size();
  // Ids must agree position by position, since a carry's position decided whether it included
  // ratings and colours. The equal sizes checked first keep the index within the listing.
  for (std::size_t i = 0; same_listing && i < carries.size(); ++i) {
    same_listing = carries[i].old_library_id == (*listing)[i].library_id;
  }
  // The exchange leaves `carries` empty, so nothing waits below and each copy's values are made
  // inside its transaction.
  if (!same_listing) undo_pre_applied_carries(new_meta, std::exchange(carries, {}));
  std::map<std::uint32_t, PreAppliedCarry> waiting;
  for (auto& carry : carries) waiting.emplace(carry.old_library_id, std::move(carry));
  // Takes back the carries of copies not yet reached. The map is emptied as well, so a second call
  // does nothing.
  auto undo_waiting = [&] {
    std::vector<PreAppliedCarry> rest;
    for (auto& [id, carry] : waiting) rest.push_back(std::move(carry));
    waiting.clear();
    undo_pre_applied_carries(new_meta, std::move(rest));
  };

  std::set<std::int64_t> smart_lists;
  for (const auto& copy : *listing) {
    // Depends on what has been replaced, not on the position: if the first listed copy fails, the
    // next one that succeeds gives the place, settings, ratings and colours.
    const bool first = out.replaced_ids.empty();
    CopyCounts counts;
    // What this copy wrote into the new catalogue, until it is replaced.
    std::optional<UserDataUndo> undo;
    std::optional<PreAppliedCarry> pre;
    if (auto it = waiting.find(copy.library_id); it != waiting.end()) {
      pre = std::move(it->second);
      waiting.erase(it);
      // Taken at once, so that a failure before the transaction even starts, such as a missing
      // uuid, still restores the catalogue.
      undo = pre->outcome.undo;
    }
    auto replaced = [&]() -> Result<std::string, LibraryIoError> {
      auto old_uuid = uuid_of(db, copy.library_id);
      ORVANE_TRY(old_uuid);
      const fs::path old_meta = catalogue_of(db, *old_uuid);
      dbs::evict_library_connection(db, *old_uuid);
      auto done =
          dbs::db::with_core_mut(db, [&](dbs::Connection& core) -> Result<void, LibraryIoError> {
            // Immediate takes SQLite's write lock at the start, so no other connection can change
            // core between the reads that build the maps and the writes that use them.
            auto tx = core.begin(dbs::TransactionKind::Immediate);
            if (!tx) return unexpected(LibraryIoError(dbs::DbError(tx.error())));
            auto inside = [&]() -> Result<void, LibraryIoError> {
              if (pre) {
                auto stale = pre_applied_is_stale(*pre, first, old_meta);
                ORVANE_TRY(stale);
                if (*stale) {
                  logging::record(
                      logging::Level::Info, kLog,
                      "上書きインポート: "
                      "先に読んだ後に旧ライブラリが変わったため、手元の値を作り直します",
                      {{"old_id", std::to_string(copy.library_id)}});
                  // The waiting carries were applied after this one, so they go first. If copy 1
                  // is stale while 2 and 3 wait, the order is 3, 2, then 1. The later copies then
                  // make their values inside their own transactions.
                  undo_waiting();
                  if (auto restored =
                          collections::restore_library_user_data(new_meta, pre->outcome.undo);
                      !restored) {
                    return unexpected(LibraryIoError(restored.error()));
                  }
                  // Cleared only after the restore has succeeded, so a later failure does not
                  // restore twice. With `pre` empty, replace_in_core reads the old catalogue again
                  // and applies fresh values.
                  undo.reset();
                  pre.reset();
                }
              }
              auto core_side = replace_in_core(core, *tx, copy, *old_uuid, old_meta, new_id, new_uuid,
                                               new_meta, first, pre, undo, counts);
              if (!core_side) return unexpected(LibraryIoError(core_side.error()));
              return {};
            }();
            if (!inside) {
              // SQLite ends the transaction by itself on some errors, such as a full disk, and an
              // explicit rollback would then fail. Autocommit being on shows that this has
              // happened.
              if (!core.is_autocommit()) tx->rollback();
              return unexpected(inside.error());
            }
            return {};
          });
      ORVANE_TRY(done);
      return std::move(*old_uuid);
    }();
    if (!replaced) {
      // The core changes are gone by now, but the values in the new catalogue are outside that
      // transaction and need their own restore. A failure here is only logged.
      if (undo) {
        if (auto restored = collections::restore_library_user_data(new_meta, *undo); !restored) {
          logging::record(logging::Level::Warn, kLog,
                          "上書きインポート: 新ライブラリへ写したタグ・評価を戻せませんでした",
                          {{"error", restored.error().display()}});
        }
      }
      undo_waiting();
      const std::string text = replaced.error().display();
      logging::warn(kLog, "上書きインポート: 既存ライブラリ「{}」(id={}) の置き換えに失敗 ({})",
                    copy.display_name, copy.library_id, text);
      // Only the first error text is kept, while the name of every failed copy is listed.
      if (!out.replace_error) out.replace_error = text;
      out.replace_failed.push_back(copy.display_name);
      continue;
    }
    count_replaced(out, copy, *replaced, counts, smart_lists);
  }
  undo_waiting();
  // Counts distinct collections over all replaced copies, not the number of rewrites.
  add(out.smart_repointed, smart_lists.size());
  return out;
}

}  // namespace orvane::domain::transfer
