#pragma once
// orvane_similar: sounds like one seed, from a previous result or the
// Scratch tab, answered as a snapshot handle with counts only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/strict_json.h"
#include "arg_table.h"
#include "mcp/handler.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct SimilarArgs {
  std::optional<std::string> result_handle;
  std::optional<std::uint32_t> index;
  std::optional<std::uint32_t> scratch_index;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> library_scope;
};
// The arguments, from which the schema and the decoder are made.
const ArgTable<SimilarArgs>& similar_args();
// The seed arguments as the activity record shows them.
std::string similar_seed_label(const SimilarArgs& args);
mcp::BodyOutcome similar_body(const shell::AppHandle& app, mcp::McpHandler& handler, const SimilarArgs& args);

extern const std::string_view kSimilarDescription;

}  // namespace orvane::mcp_tools
