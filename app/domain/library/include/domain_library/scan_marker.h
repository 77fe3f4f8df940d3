#pragma once
// The "scan_pending" marker in a library's lib.scan_meta: written when a scan
// is queued, deleted when it ends, so a scan cut short by a forced exit is
// found again at the next start (1 ordinary, 2 first scan of a registration,
// 3 full scan).
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "database/db.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::library {

// A stored 1 marks an ordinary scan, which asks for nothing more.
inline constexpr std::int64_t kMarkerInitialRegistration = 2;
inline constexpr std::int64_t kMarkerFullScan = 3;

// The marker's value; none when the row is absent. Never creates the library's
// database. Errors: LibraryMissing, Sqlite (a non-integer value included).
Result<std::optional<std::int64_t>, infra::database::DbError> read_scan_pending(
    infra::database::Db& db, std::string_view uuid);

// Whether the queued scan tags its sounds by UCS names (set_scan_pending);
// false when the catalogue cannot say.
bool read_scan_ucs_autotag(infra::database::Db& db, std::string_view uuid);

// Deletes the marker, the UCS choice with it. A failure is logged and
// ignored: the next start would only offer a scan that already ended.
void clear_scan_pending(infra::database::Db& db, std::string_view uuid);

}  // namespace orvane::domain::library
