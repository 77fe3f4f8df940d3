#pragma once
// Choosing part of a target: its files put in order by a catalogue column and
// the first `take_top` kept. Files without a key (NULL, no row, a library that
// no longer exists) come last in both directions; equal keys keep their order.
// A library that exists but cannot be read fails the ordering: its files would
// otherwise sort last unnoticed and change which files a change touches.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp_support {

using SelectedFile = std::pair<std::uint32_t, std::int64_t>;  // (library id, file id)

enum class SortKey { Name, Duration, Size, SampleRate, Channels, BitDepth };

struct Selection {
  std::optional<std::uint32_t> take_top;
  std::optional<std::string> order_by;
  std::optional<std::string> order;
};

// Keep-order: the list already has an order of its own (a similarity result
// in score order), used when no `order_by` is given.
Result<void, mcp::McpError> order_selection(infra::database::Db& db, std::vector<SelectedFile>& files,
                                            const Selection& selection, bool keep_order);

Result<void, infra::database::DbError> sort_files_by_metadata(infra::database::Db& db,
                                                               std::vector<SelectedFile>& files, SortKey key,
                                                               bool descending);

}  // namespace orvane::mcp_support
