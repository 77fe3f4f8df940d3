#pragma once
// Exporting the ticked collection folders and collections into one
// collection file (.ovcol): the tree of what is written, and the file itself
// through a reserved destination and a unique temporary name.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "base/result.h"
#include "database/errors.h"
#include "domain_transfer/collection_file.h"
#include "domain_transfer/export_guard.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::transfer {

struct ExportTree {
  ColTree tree;
  std::uint32_t skipped = 0;  // members that could not be described
};

// Reads folders, live plain collections, libraries and members from the
// core database, then the members' catalogue rows library by library. A node
// whose parent folder is selected is written inside it and only there.
// Errors: DbError of the core reads.
[[nodiscard]] Result<ExportTree, infra::database::DbError> build_export_tree(
    infra::database::Db& db, const std::vector<std::int32_t>& folder_ids,
    const std::vector<std::int32_t>& collection_ids);

struct CollectionExportSummary {
  std::uint32_t folders = 0, collections = 0, items = 0;
  std::uint64_t bytes = 0;
  std::uint32_t skipped = 0;
};

// The whole export. `cancel` is asked before and after the tree is built.
// Errors: Db, Io, Zip, Message, Cancelled.
[[nodiscard]] Result<CollectionExportSummary, LibraryIoError> run_collection_export(
    infra::database::Db& db, const std::vector<std::int32_t>& folder_ids,
    const std::vector<std::int32_t>& collection_ids, const std::filesystem::path& destination,
    const std::function<bool()>& cancel, const std::function<std::int64_t()>& now_secs = nullptr);

}  // namespace orvane::domain::transfer
