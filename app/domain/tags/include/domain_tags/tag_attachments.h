#pragma once
// Which sound carries which tag: attaching many pairs to one library's files,
// reversing recorded tag changes across libraries, and reading tag uuids.
// Tags live in core.db, attachments in each library's file_tags, so every
// write here checks the other side itself.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::domain::tags {

using infra::database::Db;
using infra::database::DbError;

struct FileTagPair {
  std::int64_t file_id = 0;
  std::int32_t tag_id = 0;
  bool operator==(const FileTagPair&) const = default;
};

// One recorded attach or detach, as the undo journal keeps it. `tag_uuid` is
// the tag's uuid when the change was made, so a later tag that reuses the id
// is never touched by it.
struct TagChange {
  std::int32_t library_id = 0;
  std::int64_t file_id = 0;
  std::int32_t tag_id = 0;
  bool attached = false;
  std::optional<std::string> tag_uuid;
  bool operator==(const TagChange&) const = default;
};

struct FileTagInsertResult {
  std::vector<FileTagPair> inserted;  // pairs newly written, in input order
  std::uint32_t processed = 0;        // every pair seen (saturating)
};

struct TagRevertResult {
  std::uint32_t reverted = 0;
  std::uint32_t skipped = 0;
  std::vector<TagChange> applied;  // the changes that changed a row, as given
  // Libraries that still exist but could not be written (their changes are in
  // `skipped`): undo and recovery treat them as failures, not as skips.
  std::vector<std::pair<std::int32_t, std::string>> failed_libraries;
};

// Attaches `pairs` to files of library `library_id` in one transaction.
// Errors: LibraryMissing carrying the id when no library has it, or the
// database error (nothing of the call stays attached). Blocks.
[[nodiscard]] Result<FileTagInsertResult, DbError> insert_file_tags(
    Db& db, std::uint32_t library_id, const std::vector<FileTagPair>& pairs);
// The same through a library's connection whose catalogue the caller holds
// for writing (with_catalogue_writes), which commits it.
[[nodiscard]] Result<FileTagInsertResult, DbError> insert_file_tags_held(infra::database::Connection& held,
                                                                         const std::vector<FileTagPair>& pairs);

// Reverses each change (an attach is removed, a detach restored), one
// transaction per library; what can no longer be reversed (row gone, file or
// tag deleted, tag id reused, library gone or failing) is counted in
// `skipped`. Errors only when the preliminary reads fail; then nothing changed.
[[nodiscard]] Result<TagRevertResult, DbError> apply_tag_attachments(
    Db& db, const std::vector<TagChange>& changes);

// Tag id -> uuid for the ids that exist and carry a uuid.
[[nodiscard]] Result<std::unordered_map<std::int32_t, std::string>, DbError> tag_uuid_by_id(
    Db& db, const std::set<std::int32_t>& tag_ids);

}  // namespace orvane::domain::tags
