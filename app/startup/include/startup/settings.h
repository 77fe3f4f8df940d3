#pragma once
// The watch reconcile setting from app_config (its reader never fails: a
// missing row, an unreadable value or a database error gives the default),
// and the libraries watched at the start.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::startup {

// Minutes 1..180; 15 when missing or not an unsigned 32-bit decimal ("+" allowed).
std::uint32_t watch_reconcile_minutes_from(const std::optional<std::string>& value);

class StartupCatalogue;
// The reader over the catalogue's app_config (key watch_reconcile_minutes).
std::uint32_t read_watch_reconcile_minutes(StartupCatalogue& catalogue);

// The library watchers' reconcile interval in milliseconds; 0 until set-up stores it.
void set_watch_reconcile_interval_ms(std::uint32_t ms);
std::uint32_t watch_reconcile_interval_ms();

// Ids of the libraries that had watching on when the program started, ascending;
// read by the start-up root check.
void set_libraries_watched_at_start(std::vector<std::uint32_t> ids);
std::vector<std::uint32_t> libraries_watched_at_start();

}  // namespace orvane::startup
