#pragma once
// The writes and the unfiltered reads of the play history and the checked
// list, each under the core connection's lock.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "commands_playback/check_history.h"

namespace orvane::commands::playback {

// Keys of the rows of a core statement (column 0 library id, column 1 file
// id), with `parameter` bound as ?1 when given. A stored id outside 32 bits
// fails the read ("library_id / file_id が u32 範囲外です: {}").
Result<std::vector<SoundKey>, infra::database::DbError> read_core_keys(
    infra::database::Db& db, std::string_view sql, std::optional<std::int64_t> parameter);

// Keys played at or after `since_secs`, once each, whether or not they exist.
Result<std::vector<SoundKey>, infra::database::DbError> history_keys_since(
    infra::database::Db& db, std::int64_t since_secs);

// Records one play; true when older rows were trimmed.
Result<bool, infra::database::DbError> record_play(infra::database::Db& db, SoundKey key,
                                                   std::int64_t now);

// One transaction each: nothing of a failed batch stays.
Result<void, infra::database::DbError> add_checks(infra::database::Db& db,
                                                  std::span<const SoundKey> keys,
                                                  std::int64_t now);
Result<void, infra::database::DbError> remove_checks(infra::database::Db& db,
                                                     std::span<const SoundKey> keys);

Result<void, infra::database::DbError> clear_table(infra::database::Db& db, bool history);

}  // namespace orvane::commands::playback
