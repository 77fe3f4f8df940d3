/*
 * Reads library and file id pairs from the core database and keeps those whose row still exists in
 * the library's own database. read_core_keys is the shared reader; check_keys_existing and
 * history_keys_existing hand its result to retain_existing_keys. That groups the keys by library,
 * maps library ids to uuids through the core database, then queries each library in turn. Each
 * step is a with_core or with_library call of its own, and none is nested in another.
 */
#include "commands_playback/check_history.h"

#include <fmt/format.h>

#include <unordered_map>
#include <unordered_set>

#include "base/logging.h"
#include "domain_search/catalogue_db.h"
#include "history_store.h"

namespace orvane::commands::playback {
namespace {

using infra::database::Connection;
using infra::database::DbError;
using infra::database::SqliteError;
using infra::database::Statement;
namespace db = infra::database::db;

constexpr std::string_view kLog = "orvane::domain::check_history";
constexpr std::int64_t kU32Max = 4294967295;

// std::pair has no standard hash, so the two ids are packed into one 64-bit number: library 2,
// file 5 gives 8589934597. The library id is widened before the shift, because shifting a 32-bit
// value by 32 is undefined.
struct KeyHash {
  std::size_t operator()(const SoundKey& k) const {
    return std::hash<std::uint64_t>()((std::uint64_t{k.first} << 32) | k.second);
  }
};

Result<std::uint32_t, DbError> column_u32(const Statement& stmt, int column) {
  auto v = stmt.get_i64(column);
  if (!v) return unexpected(DbError(v.error()));
  // SQLite integers are signed 64-bit, so the range is checked before the cast. Without this, a
  // stored 4294967296 would wrap to 0 and name another library or file.
  if (*v < 0 || *v > kU32Max) {
    return unexpected(DbError(
        SqliteError::conversion(column, fmt::format("library_id / file_id が u32 範囲外です: {}", *v))));
  }
  return static_cast<std::uint32_t>(*v);
}

// Column 0 and 1 of the row as a key.
Result<SoundKey, DbError> keys_to_u32(const Statement& stmt) {
  auto library = column_u32(stmt, 0);
  ORVANE_TRY(library);
  auto file = column_u32(stmt, 1);
  ORVANE_TRY(file);
  return SoundKey{*library, *file};
}

}  // namespace

// One failed step or out-of-range id discards the keys read so far, so a caller gets the complete
// list or an error. A statement without ?1 must come with an empty parameter.
Result<std::vector<SoundKey>, DbError> read_core_keys(infra::database::Db& database,
                                                      std::string_view sql,
                                                      std::optional<std::int64_t> parameter) {
  return db::with_core(database, [&](Connection& c) -> Result<std::vector<SoundKey>, DbError> {
    auto stmt = c.prepare(sql);
    if (!stmt) return unexpected(DbError(stmt.error()));
    if (parameter) {
      if (auto bound = stmt->bind(1, *parameter); !bound) return unexpected(DbError(bound.error()));
    }
    std::vector<SoundKey> keys;
    for (;;) {
      auto more = stmt->step();
      if (!more) return unexpected(DbError(more.error()));
      if (!*more) return keys;
      auto key = keys_to_u32(*stmt);
      ORVANE_TRY(key);
      keys.push_back(*key);
    }
  });
}

namespace {

// Loads the uuids of all libraries in one statement, so retain_existing_keys needs a single core
// call however many libraries its keys span.
Result<std::unordered_map<std::uint32_t, std::string>, DbError> library_uuids(
    infra::database::Db& database) {
  using Map = std::unordered_map<std::uint32_t, std::string>;
  return db::with_core(database, [](Connection& c) -> Result<Map, DbError> {
    auto stmt = c.prepare("SELECT id, uuid FROM libraries");
    if (!stmt) return unexpected(DbError(stmt.error()));
    Map out;
    for (;;) {
      auto more = stmt->step();
      if (!more) return unexpected(DbError(more.error()));
      if (!*more) return out;
      auto id = column_u32(*stmt, 0);
      ORVANE_TRY(id);
      auto uuid = stmt->get_text(1);
      if (!uuid) return unexpected(DbError(uuid.error()));
      out.emplace(*id, std::move(*uuid));
    }
  });
}

// Adds the ids of `file_ids` that exist in the library to `found`.
Result<void, DbError> existing_in_library(Connection& c, std::uint32_t library_id,
                                          const std::vector<std::int64_t>& file_ids,
                                          std::unordered_set<SoundKey, KeyHash>& found) {
  // SQLite limits the bound parameters of a statement, so the ids go in slices. With 2 * step + 1
  // ids there are three statements, the last with one placeholder.
  const std::size_t step = domain::search::kMaxIdsPerStatement;
  for (std::size_t from = 0; from < file_ids.size(); from += step) {
    const std::size_t n = std::min(step, file_ids.size() - from);
    // The table is read through the schema name lib, so the connection has to be one given by
    // with_library.
    auto stmt = c.prepare("SELECT id FROM lib.files WHERE id IN (" +
                          domain::search::placeholders(n) + ")");
    if (!stmt) return unexpected(DbError(stmt.error()));
    if (auto ok = stmt->expect_parameters(static_cast<int>(n)); !ok) {
      return unexpected(DbError(ok.error()));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (auto ok = stmt->bind(static_cast<int>(i + 1), file_ids[from + i]); !ok) {
        return unexpected(DbError(ok.error()));
      }
    }
    for (;;) {
      auto more = stmt->step();
      if (!more) return unexpected(DbError(more.error()));
      if (!*more) break;
      auto id = column_u32(*stmt, 0);
      ORVANE_TRY(id);
      found.insert({library_id, *id});
    }
  }
  return {};
}

}  // namespace

Result<std::vector<SoundKey>, DbError> retain_existing_keys(infra::database::Db& database,
                                                            std::vector<SoundKey> keys) {
  if (keys.empty()) return keys;
  std::unordered_map<std::uint32_t, std::vector<std::int64_t>> by_library;
  // Repeats are kept here; they do no harm, since the matches are collected in a set.
  for (const auto& [library, file] : keys) by_library[library].push_back(file);
  auto uuids = library_uuids(database);
  // Without the uuids no library can be opened, so a failure here fails the whole call, unlike a
  // failure in a single library below.
  ORVANE_TRY(uuids);

  std::unordered_set<SoundKey, KeyHash> found;
  for (const auto& entry : by_library) {
    // Named copies: lambdas may not capture structured bindings (clang).
    const auto library = entry.first;
    const auto& files = entry.second;
    auto uuid = uuids->find(library);
    // Nothing is added to found for this library, so the erase at the end removes its keys.
    if (uuid == uuids->end()) continue;
    auto done = db::with_library(database, uuid->second, [&](Connection& c) {
      return existing_in_library(c, library, files, found);
    });
    if (!done) {
      logging::record(logging::Level::Warn, kLog,
                      "retain_existing_keys: library を skip (per-lib DB 不在)",
                      {{"library_id", std::to_string(library)},
                       {"error", done.error().display()}});
    }
  }
  // Filtering the input itself keeps its order and repeats: (1,5), (2,9), (1,5) with (2,9) gone
  // becomes (1,5), (1,5).
  std::erase_if(keys, [&](const SoundKey& k) { return !found.contains(k); });
  return keys;
}

Result<std::vector<SoundKey>, DbError> check_keys_existing(infra::database::Db& database) {
  // add_checks gives a whole batch the same added_at, so rowid is needed to settle the order
  // within it.
  auto keys = read_core_keys(
      database, "SELECT library_id, file_id FROM check_entries ORDER BY added_at DESC, rowid DESC",
      std::nullopt);
  if (!keys) return keys;
  return retain_existing_keys(database, std::move(*keys));
}

Result<std::vector<SoundKey>, DbError> history_keys_existing(infra::database::Db& database) {
  // A sound has one row for each recorded play, hence DISTINCT.
  auto keys = read_core_keys(database, "SELECT DISTINCT library_id, file_id FROM history_entries",
                             std::nullopt);
  if (!keys) return keys;
  return retain_existing_keys(database, std::move(*keys));
}

}  // namespace orvane::commands::playback
