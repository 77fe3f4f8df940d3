#pragma once
// Two start-up settings from app_config. Neither reader fails: a missing row,
// an unreadable value or a database error gives the default.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::startup {

// True only for exactly "1".
bool op_index_enabled_from(const std::optional<std::string>& value);
// Minutes 1..180; 15 when missing or not an unsigned 32-bit decimal ("+" allowed).
std::uint32_t watch_reconcile_minutes_from(const std::optional<std::string>& value);

class StartupCatalogue;
// The two readers over the catalogue's app_config (keys mcp_op_index_enabled and
// watch_reconcile_minutes).
bool read_op_index_enabled(StartupCatalogue& catalogue);
std::uint32_t read_watch_reconcile_minutes(StartupCatalogue& catalogue);

// The library watchers' reconcile interval in milliseconds; 0 until set-up stores it.
void set_watch_reconcile_interval_ms(std::uint32_t ms);
std::uint32_t watch_reconcile_interval_ms();

// Ids of the libraries that had watching on when the program started, ascending;
// read by the start-up root check.
void set_libraries_watched_at_start(std::vector<std::uint32_t> ids);
std::vector<std::uint32_t> libraries_watched_at_start();

}  // namespace orvane::startup
