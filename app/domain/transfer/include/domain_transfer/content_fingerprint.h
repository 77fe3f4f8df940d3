#pragma once
// The content fingerprint of a library: the set of its files' paths and sizes,
// independent of file ids, row order, path separators, letter case and Unicode
// composition. The bundle writer stores it, the import verifies it.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::transfer {

// Backslashes to slashes, then NFC, then full Unicode lower-casing.
std::string fingerprint_path_key(std::string_view relative_path);

// 32 lower-case hex digits: two FNV-1a 64 hashes (standard basis, and the
// basis with its halves exchanged) over the sorted "key NUL size" lines
// joined by line feeds.
std::string fingerprint_of_rows(std::vector<std::pair<std::string, std::int64_t>> rows);

// Reads "SELECT relative_path, size_bytes FROM <table>" (`table` is a fixed
// qualified name such as "lib.files", never outside input). Errors: DbError.
[[nodiscard]] Result<std::string, infra::database::DbError> compute_content_fingerprint(
    infra::database::Connection& conn, std::string_view table);

}  // namespace orvane::domain::transfer
