#pragma once
// The window's deletion of a collection folder with everything under it.
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "database/db.h"

namespace orvane::domain::mutation {

struct SubtreeDeleted {
  std::uint32_t folders = 0;      // the folder and every folder under it
  std::uint32_t collections = 0;  // collections and smart collections deleted with them
  std::uint32_t preserved = 0;    // locked collections moved up to the folder's parent instead
};

// Deletes collection folder `id`, its folders and their collections in one
// transaction; a locked collection is kept (moved last under the folder's
// parent) unless `allow_locked`. None when no such folder exists.
[[nodiscard]] Result<std::optional<SubtreeDeleted>, infra::database::DbError> delete_collection_subtree(
    infra::database::Db& db, std::uint32_t id, bool allow_locked);

}  // namespace orvane::domain::mutation
