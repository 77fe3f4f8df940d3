#pragma once
// scratch.db's schema: one script per version, applied in order (each in its
// own transaction, recorded in schema_migrations) by whoever opens the file
// first — set-up at start, or a store opened on its own in tests and tools.
#include <cstdint>
#include <span>

namespace orvane::domain::scratch {

inline constexpr std::uint32_t kScratchSchemaSupported = 2;

// Index v - 1 holds the script that takes the file from version v - 1 to v.
std::span<const char* const> scratch_schema_steps();

}  // namespace orvane::domain::scratch
