#pragma once
// The play history and the checked list in the core database, and their
// readers of the keys whose sounds still exist. Shared with the command line,
// MCP and the collection commands. All block on the database.
#include <cstdint>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::commands::playback {

// (library id, file id).
using SoundKey = std::pair<std::uint32_t, std::uint32_t>;

inline constexpr std::int64_t kHistoryKeep = 2000;
inline constexpr std::int64_t kHistoryTrimAbove = 2200;
inline constexpr std::int64_t kCheckKeep = 2000;
inline constexpr std::int64_t kCheckTrimFrom = 2201;

// Checked keys, newest check first (ties: later added first), of sounds that
// still exist.
Result<std::vector<SoundKey>, infra::database::DbError> check_keys_existing(
    infra::database::Db& db);

// Every played key once, in no defined order, of sounds that still exist.
Result<std::vector<SoundKey>, infra::database::DbError> history_keys_existing(
    infra::database::Db& db);

// The keys whose sound exists, in input order and multiplicity. A library
// whose database cannot be read loses its keys (one warning each); a key
// whose library row is gone is dropped silently.
Result<std::vector<SoundKey>, infra::database::DbError> retain_existing_keys(
    infra::database::Db& db, std::vector<SoundKey> keys);

}  // namespace orvane::commands::playback
