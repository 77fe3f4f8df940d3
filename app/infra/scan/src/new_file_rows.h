#pragma once
// Stores a batch of new files with their format values and metadata rows. A
// first scan writes millions of rows through one writer: many rows go into
// each statement (per-statement set-up and bind calls cost more than the
// B-tree insert of a small row), and texts are bound without a copy.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"
#include "scan/file_pass.h"
#include "scan/scan_types.h"

namespace orvane::infra::scan {

// A new file as it goes into the catalogue; none when it is not readable as audio.
using NewRow = std::optional<FileFormatUpdate>;

// Inserts files[k] for every readable rows[k] with ids after `last_id`, in
// order, inside the caller's transaction; appends the ids given to `new_ids`
// and returns the last id used.
Result<std::int64_t, database::DbError> store_new_rows(database::Connection& c,
                                                       const ScanEntry* const* files,
                                                       const std::vector<NewRow>& rows,
                                                       std::int64_t last_id, std::int64_t scanned_at,
                                                       std::int64_t analyzed_at,
                                                       std::vector<std::uint32_t>& new_ids);

}  // namespace orvane::infra::scan
