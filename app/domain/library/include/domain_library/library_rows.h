#pragma once
// The rows that make a library exist in the core database, and the short list
// of replaced libraries (app_config `library_replaced_by`) that lets whatever
// still holds an old library id find the library that took its place. Shared
// by the deletion of a library and the overwriting import of a bundle; every
// operation runs on the core connection the caller holds, inside the caller's
// transaction.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::library {

struct ReplacementRecord {
  std::uint32_t old_id = 0;
  std::string old_uuid;
  std::uint32_t new_id = 0;
  std::string new_uuid;
  bool operator==(const ReplacementRecord&) const = default;
};

// At most this many records are kept, the newest.
inline constexpr std::size_t kMaxReplacementRecords = 64;

// The stored list, oldest first. No row gives an empty list; a value that
// cannot be read is logged and read as empty, never an error.
[[nodiscard]] Result<std::vector<ReplacementRecord>, infra::database::DbError>
read_replacement_records(infra::database::Connection& core);

[[nodiscard]] Result<void, infra::database::DbError> write_replacement_records(
    infra::database::Connection& core, const std::vector<ReplacementRecord>& records);

// Replaces any record of the same old id, appends, keeps the newest 64.
[[nodiscard]] Result<void, infra::database::DbError> append_replacement_record(
    infra::database::Connection& core, const ReplacementRecord& record);

// The library's row, its collection members, scan generations and full-scan
// marks, and the replacement records whose old id it is. Its checked entries,
// history and set memberships go with the row (ON DELETE CASCADE).
[[nodiscard]] Result<void, infra::database::DbError> delete_library_rows(
    infra::database::Connection& core, std::uint32_t id, const std::string& uuid);

// What a registration does when the active set named in the settings no
// longer exists: a library registered by hand fails with it; an import, which
// must not fail for a leftover setting, counts it as no active set.
enum class MissingActiveSet { Fails, CountsAsNone };

// The text of the database error a library-set uuid that names no set gives,
// so that the set commands can tell it from other failures.
inline constexpr std::string_view kLibrarySetNotFoundMarker = "__library_set_not_found__";

// Joins a newly registered library to the active library set, when one is set.
[[nodiscard]] Result<void, infra::database::DbError> add_library_set_members(
    infra::database::Connection& core, std::int64_t library_id,
    MissingActiveSet missing = MissingActiveSet::Fails);

}  // namespace orvane::domain::library
