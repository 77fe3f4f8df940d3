#pragma once
// orvane_tag_apply and orvane_tag_remove: one core, as one undo step each.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arg_table.h"
#include "mcp/handler.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

extern const std::string_view kTagApplyDescription;
extern const std::string_view kTagRemoveDescription;

struct TagApplyArgs {
  std::vector<std::uint32_t> tag_ids;
  std::vector<std::string> tag_index;
  std::optional<std::string> result_handle;
  std::optional<std::uint32_t> collection_id;
  std::optional<std::uint32_t> take_top;
  std::optional<std::string> order_by;
  std::optional<std::string> order;
};
// The arguments, from which the schema and the decoder are made.
const ArgTable<TagApplyArgs>& tag_apply_args();
mcp::BodyOutcome tag_apply_body(const shell::AppHandle& app, const TagApplyArgs& args, bool apply);

}  // namespace orvane::mcp_tools
