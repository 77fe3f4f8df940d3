#pragma once
// A row that never got a content hash and whose file kept its size but not its
// time: the file is extracted as the metadata pass would extract it and
// compared with what the row stores, so a file that was only touched keeps its
// analysis instead of being analysed again.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/db.h"
#include "scan/file_pass.h"
#include "scan/scan_types.h"

namespace orvane::infra::scan {

struct ContentExtract {
  std::optional<FileFormatUpdate> update;  // none: not readable as audio now
  std::optional<std::int64_t> hash;
  std::string refusal;  // why it is not readable, when it is not
};

// Parses the file, stats it afresh and hashes it. Runs on a probe worker:
// logs nothing.
ContentExtract extract_content(const std::filesystem::path& root, const ScanEntry& entry);

// Whether the row's twelve format values and its metadata rows are exactly
// the extracted ones; a row that is gone is not.
Result<bool, database::DbError> matches_stored_content(database::Db& db, const std::string& uuid,
                                                       std::uint32_t id, const FileFormatUpdate& extracted);

}  // namespace orvane::infra::scan
