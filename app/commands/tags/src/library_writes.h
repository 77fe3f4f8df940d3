#pragma once
// Writing one tag change to sounds spread over many libraries, one transaction
// per library, so one failing library leaves the others written.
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

// Attaches (or detaches) `tag_id` on the items whose file row exists. A key
// given twice is written once. Errors: "tag が存在しません: {}", or the database
// error of reading the tag or the libraries (then nothing was written).
[[nodiscard]] Result<LibraryWriteOutcome, infra::database::DbError> write_file_tag_links(
    infra::database::Db& db, const std::vector<SoundItem>& items, std::uint32_t tag_id, bool attach);

// Detaches each of `tag_ids` from the given sounds (the conflicting tags of an
// attach); the keys of libraries where that failed are returned.
std::vector<SoundKey> detach_tags_from(infra::database::Db& db, const std::vector<SoundItem>& items,
                                       const std::vector<std::uint32_t>& tag_ids);

// Removes every tag link of the items' files. Errors as above.
[[nodiscard]] Result<LibraryWriteOutcome, infra::database::DbError> clear_file_tag_links(
    infra::database::Db& db, const std::vector<SoundItem>& items);

}  // namespace orvane::commands::tags
