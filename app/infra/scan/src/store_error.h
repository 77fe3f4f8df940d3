#pragma once
// A catalogue error as the scan reports it: same kind, its display text.
#include "database/errors.h"
#include "scan/scan_types.h"

namespace orvane::infra::scan {

inline StoreError to_store(const database::DbError& e) {
  return StoreError{static_cast<StoreError::Kind>(e.kind()), e.display(), 0};
}

}  // namespace orvane::infra::scan
