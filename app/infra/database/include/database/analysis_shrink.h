#pragma once
// Giving the space of deleted embeddings back: the analysis database's
// write-ahead log is truncated, and the file is rewritten with VACUUM when
// more than 100 MiB and more than half of it are free.
#include <cstdint>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::infra::database {

struct ShrinkReport {
  std::int64_t page_size = 0;
  std::int64_t before_pages = 0;
  std::int64_t before_freelist = 0;
  std::int64_t after_pages = 0;
  bool vacuumed = false;
};

// Whether a VACUUM is worth its rewrite: free bytes above 100 MiB (the product
// saturates) and more than half of the pages free.
bool vacuum_due(std::int64_t page_size, std::int64_t page_count, std::int64_t freelist_count);

// Holds the analysis connection's lock throughout, VACUUM included; logs the
// report (target "orvane::similarity"). Errors are returned, not logged; a
// failed VACUUM leaves the file as it was.
Result<ShrinkReport, DbError> shrink_analysis_db(Db& db);

}  // namespace orvane::infra::database
