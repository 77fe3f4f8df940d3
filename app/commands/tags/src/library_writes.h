#pragma once
// Clearing the tags of sounds spread over many libraries, one transaction per
// library, so one failing library leaves the others written.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "command_support.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::commands::tags {

struct LibraryWriteOutcome {
  std::vector<std::uint32_t> committed;
  std::vector<std::pair<std::uint32_t, std::string>> failures;  // (library id, reason)
  std::vector<std::uint32_t> ordinals;                          // of the written items
  std::vector<SoundKey> keys;                                   // same order as ordinals
};

// Removes every tag link of the items' files. Errors: the database error of
// reading the libraries (then nothing was written).
[[nodiscard]] Result<LibraryWriteOutcome, infra::database::DbError> clear_file_tag_links(
    infra::database::Db& db, const std::vector<SoundItem>& items);

}  // namespace orvane::commands::tags
