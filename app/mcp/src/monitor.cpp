// The activity ring of the MCP monitor.
#include "mcp/monitor.h"

#include <chrono>

namespace orvane::mcp {
namespace {

// Cuts to `max_chars` Unicode scalar values plus an ellipsis; never splits a character.
std::string cut_detail(std::string detail) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < detail.size(); ++i) {
    if ((static_cast<unsigned char>(detail[i]) & 0xC0) == 0x80) continue;
    if (chars == kActivityDetailMaxChars) {
      detail.resize(i);
      return detail + "…";
    }
    ++chars;
  }
  return detail;
}

}  // namespace

void MonitorState::record(ActivityKind kind, std::string_view name, std::string detail, bool ok,
                          std::optional<std::uint64_t> elapsed_ms) {
  ++activity_seq;
  if (activity.size() >= kActivityLogCapacity) activity.pop_front();
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  activity.push_back(ActivityEntry{activity_seq, ms > 0 ? static_cast<std::uint64_t>(ms) : 0, kind,
                                   std::string(name), cut_detail(std::move(detail)), ok, elapsed_ms});
}

}  // namespace orvane::mcp
