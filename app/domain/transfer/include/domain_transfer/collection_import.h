#pragma once
// The collection-file import from start to end, and its matching preview:
// read and bound the file, narrow it to the selection, match its members
// against the registered libraries, then write the tree in one transaction.
// Nothing is written before the file has passed every check.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_transfer/collection_matching.h"
#include "domain_transfer/collection_tree_import.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::infra::database {
class Db;
class WriteGate;
}  // namespace orvane::infra::database

namespace orvane::domain::transfer {

inline constexpr std::string_view kNothingImportableText =
    "取り込めるコレクションがありません。ライブラリに一致するファイルが見つかりませんでした。";

struct CollectionImportRequest {
  std::filesystem::path ovcol;
  CollectionImportOptions options;
  std::optional<std::vector<std::string>> selected_uuids;  // absent: the whole file
};

struct CollectionImportEnv {
  infra::database::Db* db = nullptr;
  infra::database::WriteGate* gate = nullptr;  // held shared for the whole import when given
  std::function<bool()> cancel;                // asked at three points before the write
  std::function<std::int64_t()> now_secs;      // empty: the system clock
};

// The free heap goes back to the system when it ends, whichever way.
// Errors: the file's (Io, Zip, Message), Cancelled, kNothingImportableText,
// the database's (Db), or kTargetFolderMissingText.
[[nodiscard]] Result<CollectionImportCounts, LibraryIoError> run_collection_import(
    const CollectionImportEnv& env, const CollectionImportRequest& request);

struct ColMatchResult {
  MatchPreview preview;
  bool importable = false;
};

// Reads only, the file twice over with its members let go by, so that what
// it costs is what the preview shows (and the free heap goes back after).
// Errors: the file's, Cancelled (asked between the steps), the database's.
[[nodiscard]] Result<ColMatchResult, LibraryIoError> run_collection_match(
    infra::database::Db& db, const std::filesystem::path& ovcol, MatchPrecision precision,
    const std::function<bool()>& cancel);

}  // namespace orvane::domain::transfer
