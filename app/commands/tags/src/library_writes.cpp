// Per-library writes of tags and ratings.
#include "library_writes.h"

#include <functional>
#include <map>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/libraries.h"

namespace orvane::commands::tags {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

// Writes one item on the library's connection inside its transaction; true
// when the item counts as written.
using ItemWrite = std::function<Result<bool, DbError>(Connection&, std::int64_t file_id)>;

// Runs a per-file write over sounds from many libraries, one transaction per library, and gathers
// what was written and what failed. clear_file_tag_links supplies the write; write_per_library
// drops duplicates, groups by library, looks the libraries up and runs each group. Only a failed
// lookup ends the whole call, and that comes before any write; later failures are recorded against
// their library and the loop goes on.
Result<LibraryWriteOutcome, DbError> write_per_library(dbs::Db& db, const std::vector<SoundItem>& items,
                                                       const ItemWrite& write) {
  LibraryWriteOutcome outcome;
  if (items.empty()) return outcome;
  // First of each key only; groups keep item order.
  std::set<SoundKey> seen;
  std::map<std::uint32_t, std::vector<std::pair<std::int64_t, std::uint32_t>>> groups;
  for (const auto& item : items) {
    // Items (2,10,#0), (1,5,#1), (2,10,#2), (2,11,#3) lose #2 here, since file 10 of library 2 is
    // already seen. The map then walks library 1 first, so ordinals come out as 1, 0, 3 rather
    // than in input order.
    if (!seen.insert({item.library_id, item.file_id}).second) continue;
    groups[item.library_id].emplace_back(item.file_id, item.ordinal);
  }
  std::vector<std::uint32_t> ids;
  for (const auto& [id, _] : groups) ids.push_back(id);
  ORVANE_TRY_ASSIGN(auto libraries, dbs::load_libraries_by_ids(db, ids));
  for (const auto& entry : groups) {
    // Plain names, not structured bindings: clang 14 cannot capture those in a lambda.
    const std::uint32_t library_id = entry.first;
    const auto& group = entry.second;
    auto library = libraries.find(library_id);
    if (library == libraries.end()) {
      outcome.failures.emplace_back(library_id, "library が見つかりません (削除済み?)");
      continue;
    }
    // Held apart from outcome until the commit succeeds: if a later file or the commit fails, the
    // library reports a failure and none of its ordinals or keys.
    std::vector<std::pair<std::int64_t, std::uint32_t>> written;
    auto done = dbs::db::with_library_mut(db, library->second.uuid, [&](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY_ASSIGN(auto tx, c.begin());
      for (const auto& [file_id, ordinal] : group) {
        ORVANE_TRY_ASSIGN(bool counted, write(c, file_id));
        if (counted) written.emplace_back(file_id, ordinal);
      }
      ORVANE_TRY(tx.commit());
      return {};
    });
    if (!done) {
      outcome.failures.emplace_back(library_id, done.error().display());
      continue;
    }
    // A library is listed even when none of its files counted, so committed can name a library
    // that has no entry in keys.
    outcome.committed.push_back(library_id);
    for (const auto& [file_id, ordinal] : written) {
      outcome.ordinals.push_back(ordinal);
      outcome.keys.emplace_back(library_id, file_id);
    }
  }
  return outcome;
}

Result<bool, DbError> file_exists(Connection& c, std::int64_t file_id) {
  ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("SELECT 1 FROM lib.files WHERE id = ?1"));
  ORVANE_TRY(st.bind(1, file_id));
  ORVANE_TRY_ASSIGN(bool row, st.step());
  return row;
}

// An empty value leaves parameter 2 unbound, for statements that take only the file id. The result
// is true however many rows changed.
Result<bool, DbError> run_for_file(Connection& c, std::string_view sql, std::int64_t file_id,
                                   std::optional<std::int64_t> value) {
  ORVANE_TRY_ASSIGN(auto st, c.prepare_cached(sql));
  ORVANE_TRY(st.bind(1, file_id));
  if (value) ORVANE_TRY(st.bind(2, *value));
  ORVANE_TRY(st.execute());
  return true;
}

}  // namespace

Result<LibraryWriteOutcome, DbError> clear_file_tag_links(dbs::Db& db, const std::vector<SoundItem>& items) {
  return write_per_library(db, items, [](Connection& c, std::int64_t file_id) -> Result<bool, DbError> {
    // DELETE succeeds with no matching row, so the lookup is what tells a missing file (not
    // counted) from a file that had no tags (counted).
    ORVANE_TRY_ASSIGN(bool exists, file_exists(c, file_id));
    if (!exists) return false;
    return run_for_file(c, "DELETE FROM lib.file_tags WHERE file_id = ?1", file_id, std::nullopt);
  });
}

}  // namespace orvane::commands::tags
