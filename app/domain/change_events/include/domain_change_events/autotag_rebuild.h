#pragma once
// The index refresh after UCS auto-tagging made by the assistant tools or the
// command line (their tagging is their own; the window's command refreshes
// the index itself, with its progress).
#include <cstdint>

#include "shell/app_handle.h"

namespace orvane::domain::change_events {

// Rebuilds and swaps the index when tags or links were made, or when an
// earlier refresh failed (a process-wide carry-over), saves the per-library
// index files, and announces data-changed with tags in every case. True when
// the rebuild failed (the caller warns in its reply). Blocks; any thread.
bool rebuild_index_after_autotag(const shell::AppHandle& app, std::uint32_t created_tags, std::uint32_t attached);

}  // namespace orvane::domain::change_events
