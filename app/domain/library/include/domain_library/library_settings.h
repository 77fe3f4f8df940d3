#pragma once
// Per-library settings of the library panel (colour, folder colours,
// watching) and the watcher's reconcile interval. Renames go through the
// one rename of every face (domain_mutation/node_rename.h).
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::library {

inline constexpr const char* kWatchRootUnavailable = "watch-root-unavailable";

// None (inherit), "transparent" or "#RRGGBB" (either case) passes; anything
// else gives "不正なカラー値です (許可: 継承 / transparent / #RRGGBB): {}".
Result<void, std::string> check_color(const std::optional<std::string>& color);

Result<void, std::string> set_library_color(infra::database::Db& db, std::uint32_t library_id,
                                            const std::optional<std::string>& color);

// `path` is the folder's key exactly as given; no colour removes the row.
Result<void, std::string> set_subfolder_color(infra::database::Db& db, std::uint32_t library_id,
                                              const std::string& path, const std::optional<std::string>& color);

// Whether realtime updates can be turned on: the library's folder, where it
// is found now, is an existing directory (not a file, not gone). A library
// without a row or a root is false. Errors: the catalogue's text. Every face
// that switches watching on asks this.
Result<bool, std::string> watch_root_is_directory(infra::database::Db& db, std::uint32_t library_id);

// Turning watching on needs the library's folder to exist ("watch-root-unavailable").
// The caller holds the write gate's shared side for the write.
Result<void, std::string> check_watch_root(infra::database::Db& db, std::uint32_t library_id);

inline constexpr std::uint32_t kMaxReconcileMinutes = 180;

// Stores the minutes clamped to 1..180 and returns them; the caller makes
// them the interval in force.
Result<std::uint32_t, std::string> set_watch_reconcile_minutes(infra::database::Db& db, std::uint32_t minutes);

// The stored text of the reconcile minutes; none when missing or unreadable.
std::optional<std::string> read_watch_reconcile_setting(infra::database::Db& db);

}  // namespace orvane::domain::library
