#pragma once
// Writing an imported collection tree into the collection tree of core.db:
// the file's folders recreated (or same-name folders reused) below a target
// folder, each collection created or overwritten, all in one transaction so
// that a failure anywhere leaves nothing of the import behind.
#include <cstdint>

#include "base/result.h"
#include "database/errors.h"
#include "domain_collections/collection_import.h"
#include "domain_transfer/collection_file.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::transfer {

using collections::CollectionImportCounts;
using collections::CollectionImportOptions;

inline constexpr std::string_view kTargetFolderMissingText = "取り込み先のフォルダが見つかりません";

// Errors: the database error (rolled back), or kTargetFolderMissingText.
[[nodiscard]] Result<CollectionImportCounts, infra::database::DbError> import_collection_tree(
    infra::database::Db& db, const CollectionImportOptions& options,
    const collections::MatchIndex& index, std::int64_t import_time, const ColTree& tree);

}  // namespace orvane::domain::transfer
