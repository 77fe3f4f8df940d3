// The change-journal position and the folder identity table of a library.
#include "database/journal_store.h"
#include "base/result.h"


namespace orvane::infra::database {

namespace {

// Returns the first column of the first row. An absent key comes back as nullopt, which keeps it
// distinct from a stored 0. The SQL must have no parameters, since nothing is bound.
Result<std::optional<std::int64_t>, DbError> read_key(Connection& c, std::string_view sql) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::int64_t>{};
  ORVANE_TRY_ASSIGN(auto v, stmt.get_i64(0));
  return std::optional<std::int64_t>(v);
}

Result<void, DbError> upsert(Connection& c, std::string_view sql, std::int64_t value) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  ORVANE_TRY(stmt.bind(1, value));
  ORVANE_TRY(stmt.execute());
  return {};
}

}  // namespace

Result<std::optional<JournalPosition>, LibraryError> load_usn_position(Db& db,
                                                                       std::string_view uuid) {
  return db::with_library(db, uuid, [](Connection& c) -> Result<std::optional<JournalPosition>, LibraryError> {
    ORVANE_TRY_ASSIGN(auto journal, read_key(c, "SELECT value FROM lib.usn_state WHERE key = 'journal_id'"));
    ORVANE_TRY_ASSIGN(auto next, read_key(c, "SELECT value FROM lib.usn_state WHERE key = 'next_usn'"));
    // The two values only mean something together, so if either key is absent the position counts
    // as not saved.
    if (!journal || !next) return std::optional<JournalPosition>{};
    return std::optional<JournalPosition>(JournalPosition{*journal, *next});
  });
}

Result<void, LibraryError> save_usn_position(Db& db, std::string_view uuid,
                                             std::int64_t journal_id, std::int64_t next_usn) {
  return db::with_library_mut_existing(db, uuid, [&](Connection& c) -> Result<void, LibraryError> {
    // One transaction for both keys: a failure at the second upsert must not leave a new
    // journal_id beside an old next_usn, which load_usn_position would accept as a valid pair.
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY(upsert(c,
                  "INSERT INTO lib.usn_state (key, value) VALUES ('journal_id', ?1)\n"
                  "             ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  journal_id));
    ORVANE_TRY(upsert(c,
                  "INSERT INTO lib.usn_state (key, value) VALUES ('next_usn', ?1)\n"
                  "             ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  next_usn));
    ORVANE_TRY(tx.commit());
    return {};
  });
}

Result<std::int64_t, LibraryError> load_dir_frn_missing(Db& db, std::string_view uuid) {
  return db::with_library(db, uuid, [](Connection& c) -> Result<std::int64_t, LibraryError> {
    ORVANE_TRY_ASSIGN(auto v, read_key(c, "SELECT value FROM lib.usn_state WHERE key = 'dir_frn_missing'"));
    // A library whose folder table was never saved also reads as 0, the same as one saved with no
    // folder missing its number.
    return v.value_or(0);
  });
}

Result<std::unordered_map<std::int64_t, std::string>, LibraryError> load_dir_frns(
    Db& db, std::string_view uuid) {
  return db::with_library(
      db, uuid, [](Connection& c) -> Result<std::unordered_map<std::int64_t, std::string>, LibraryError> {
        ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT frn, path FROM lib.dir_frns"));
        std::unordered_map<std::int64_t, std::string> map;
        for (;;) {
          ORVANE_TRY_ASSIGN(bool more, stmt.step());
          if (!more) break;
          ORVANE_TRY_ASSIGN(auto frn, stmt.get_i64(0));
          ORVANE_TRY_ASSIGN(auto path, stmt.get_text(1));
          // The map is keyed by frn, so if two paths carry the same number the row read later
          // replaces the earlier one.
          map[frn] = std::move(path);
        }
        return map;
      });
}

// Replaces the whole folder table with `entries`. Those without an frn are not stored, only
// counted: ten entries with distinct paths and numbers, three of them lacking the frn, leave seven
// rows and dir_frn_missing 3. An empty list clears the table and stores 0.
Result<void, LibraryError> save_dir_frns(Db& db, std::string_view uuid,
                                         const std::vector<DirFrnEntry>& entries) {
  std::int64_t missing = 0;
  for (const auto& e : entries) {
    if (!e.frn) ++missing;
  }
  return db::with_library_mut_existing(db, uuid, [&](Connection& c) -> Result<void, LibraryError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    // The clearing belongs to the same transaction as the inserts and the count, so a failure on
    // the way keeps the former table and its count.
    ORVANE_TRY(c.execute_batch("DELETE FROM lib.dir_frns"));
    // OR REPLACE lets a row that clashes with an earlier one on a unique key take its place
    // instead of failing the whole save.
    ORVANE_TRY_ASSIGN(auto insert, c.prepare("INSERT OR REPLACE INTO lib.dir_frns (path, frn) VALUES (?1, ?2)"));
    for (const auto& e : entries) {
      if (!e.frn) continue;
      ORVANE_TRY(insert.bind(1, std::string_view(e.path)));
      ORVANE_TRY(insert.bind(2, *e.frn));
      ORVANE_TRY(insert.execute());
    }
    ORVANE_TRY(upsert(c,
                  "INSERT INTO lib.usn_state (key, value) VALUES ('dir_frn_missing', ?1)\n"
                  "             ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  missing));
    // Until this commit succeeds the count and the rows it describes are not visible to other
    // connections, so a reader doesn't find one without the other.
    ORVANE_TRY(tx.commit());
    return {};
  });
}

}  // namespace orvane::infra::database
