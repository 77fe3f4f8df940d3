#pragma once
// Per-library watcher bookkeeping in meta.db: the change-journal position
// (usn_state) and the folder identity table (dir_frns). On Linux the
// journal is a scripted or notification source of our own; the stored
// numbers keep their 64-bit patterns unchanged. None of these create a
// library; all fail with LibraryMissing (inside LibraryError) when its files
// are gone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::infra::database {

struct JournalPosition {
  std::int64_t journal_id = 0;
  std::int64_t next_usn = 0;
  bool operator==(const JournalPosition&) const = default;
};

struct DirFrnEntry {
  std::string path;
  std::optional<std::int64_t> frn;  // absent when none was obtained
};

// Both keys stored: the pair; either missing: nothing.
[[nodiscard]] Result<std::optional<JournalPosition>, LibraryError> load_usn_position(
    Db& db, std::string_view uuid);
// Stores both keys in one transaction.
[[nodiscard]] Result<void, LibraryError> save_usn_position(Db& db, std::string_view uuid,
                                                           std::int64_t journal_id,
                                                           std::int64_t next_usn);
// The number of folders without an identity at the last save; 0 when never saved.
[[nodiscard]] Result<std::int64_t, LibraryError> load_dir_frn_missing(Db& db,
                                                                      std::string_view uuid);
// Identity -> folder path (a later row with the same identity wins).
[[nodiscard]] Result<std::unordered_map<std::int64_t, std::string>, LibraryError> load_dir_frns(
    Db& db, std::string_view uuid);
// Replaces the whole table and the missing count in one transaction.
[[nodiscard]] Result<void, LibraryError> save_dir_frns(Db& db, std::string_view uuid,
                                                       const std::vector<DirFrnEntry>& entries);

}  // namespace orvane::infra::database
