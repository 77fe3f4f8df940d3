#pragma once
// The scan's search-index operations over the live index and its folder.
#include <memory>

#include "domain_library/scan_job.h"
#include "shell/app_handle.h"

namespace orvane::commands::library {

// Looks SearchIndexState, IndexDir and Db up on every call, so it can be made
// before the index exists; an operation without them fails with its text.
std::shared_ptr<domain::library::ScanIndexPort> make_scan_index_port(const shell::AppHandle& app);

}  // namespace orvane::commands::library
