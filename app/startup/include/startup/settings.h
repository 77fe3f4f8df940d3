#pragma once
// Two start-up settings from app_config. Neither reader fails: a missing row,
// an unreadable value or a database error gives the default.
#include <cstdint>
#include <optional>
#include <string>

namespace orvane::startup {

// True only for exactly "1".
bool op_index_enabled_from(const std::optional<std::string>& value);
// Minutes 1..180; 15 when missing or not an unsigned 32-bit decimal ("+" allowed).
std::uint32_t watch_reconcile_minutes_from(const std::optional<std::string>& value);

}  // namespace orvane::startup
