// Scratch numbers for the similarity tools.
#include "scratch_seeds.h"

#include "base/logging.h"

namespace orvane::mcp_tools {

namespace {

// Maps the numbers of the Scratch tab to file keys: resolve_scratch_seeds fetches the item list
// through read_items, which logs the underlying error and returns a general message, then checks
// and translates each number.
Result<std::vector<domain::scratch::ScratchItem>, mcp::McpError> read_items(domain::scratch::ScratchStore& store) {
  auto items = domain::scratch::list_scratch_items(store);
  if (!items) {
    logging::record(logging::Level::Warn, "orvane::scratch", "MCP: スクラッチ一覧の取得に失敗",
                    {{"error", items.error().display()}});
    return unexpected(mcp::McpError{mcp::kInternalError, "failed to read scratch sounds", std::nullopt});
  }
  return std::move(*items);
}

}  // namespace

Result<std::vector<mcp_support::FileKey>, mcp::McpError> resolve_scratch_seeds(
    domain::scratch::ScratchStore* store, const std::vector<std::uint32_t>& numbers) {
  if (store == nullptr) {
    return unexpected(mcp::invalid_params(
        "scratch sounds are unavailable in this app session, so they cannot be used as a seed right now; seed from "
        "a previous result with result_handle + index instead"));
  }
  // The list is read once, before the loop, so all numbers of a call refer to the same order of
  // items.
  auto items = read_items(*store);
  ORVANE_TRY(items);
  std::vector<mcp_support::FileKey> out;
  for (auto n : numbers) {
    // Zero must be refused before n - 1 is used, since the unsigned subtraction would wrap. With
    // four items, 1 to 4 pass and 5 is refused; with none, every number is.
    if (n == 0 || n > items->size()) {
      return unexpected(mcp::invalid_params(
          "scratch_index is out of range: it is the number shown in the # column of the Scratch tab (1-based). Ask "
          "the user to read that number off the screen, or call orvane_library_stats to see how many scratch "
          "sounds there are (0 means they have not added any yet)"));
    }
    // Number 3 reads the element at position 2.
    out.push_back({0, static_cast<std::int64_t>((*items)[n - 1].id)});
  }
  return out;
}

}  // namespace orvane::mcp_tools
