#pragma once
// The index refresh after UCS auto-tagging made by the assistant tools or the
// command line (their tagging is their own).
#include <cstdint>

#include "shell/app_handle.h"

namespace orvane::commands::tags {

// Rebuilds and swaps the index when tags or links were made, or when an
// earlier refresh failed (a process-wide carry-over), saves the per-library
// index files, and announces data-changed with tags in every case. True when
// the rebuild failed (the caller warns in its reply). Blocks; any thread.
bool rebuild_index_after_autotag(const shell::AppHandle& app, std::uint32_t created_tags, std::uint32_t attached);

}  // namespace orvane::commands::tags
