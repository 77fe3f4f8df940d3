#pragma once
// Reading the current ratings (0-5) of sounds spread over any number of
// libraries, so a change can remember what it replaces. Reads only.
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::domain::tags {

struct RatingKey {
  std::int32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const RatingKey&) const = default;
};

struct StoredRating {
  std::int32_t library_id = 0;
  std::int64_t file_id = 0;
  std::uint8_t rating = 0;
  bool operator==(const StoredRating&) const = default;
};

// One element per distinct key whose file row was read. Keys of unknown
// libraries or missing files are absent; a library that cannot be read is
// logged and left out. Errors: only the read of the library list. Blocks.
[[nodiscard]] Result<std::vector<StoredRating>, infra::database::DbError> read_ratings(
    infra::database::Db& db, const std::vector<RatingKey>& keys);
// The same, with the libraries that exist but could not be read listed in
// `failed_libraries` (undo and recovery must not take them for missing files).
[[nodiscard]] Result<std::vector<StoredRating>, infra::database::DbError> read_ratings(
    infra::database::Db& db, const std::vector<RatingKey>& keys, std::vector<std::int32_t>* failed_libraries);

}  // namespace orvane::domain::tags
