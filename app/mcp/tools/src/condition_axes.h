#pragma once
// The condition axes the search-like tools share, read one way for all of
// them: formats are checked before bit depths, so a call with both wrong is
// refused for the same argument by every tool.
#include "base/result.h"
#include "mcp/tool_frame.h"
#include "mcp_support/arg_values.h"
#include "mcp_support/search_query.h"

namespace orvane::mcp_tools {

// UCS categories, formats, channels, bit depths, sample rates and lengths of
// `a` into `q`; the tools read text, scope, loop and rating themselves.
template <class Args>
Result<void, mcp::McpError> read_condition_axes(const Args& a, mcp_support::McpSearchQuery& q) {
  if (a.ucs_categories) q.ucs_values = mcp_support::normalize_ucs_categories(*a.ucs_categories);
  if (a.formats) {
    auto codes = mcp_support::parse_formats(*a.formats);
    ORVANE_TRY(codes);
    q.formats = std::move(*codes);
  }
  if (a.channels) q.channels = *a.channels;
  if (a.bit_depths) {
    auto depths = mcp_support::parse_bit_depths(*a.bit_depths);
    ORVANE_TRY(depths);
    q.bit_depths = std::move(*depths);
  }
  if (a.sample_rates) q.sample_rates = *a.sample_rates;
  if (a.min_duration_sec) q.min_length_ms = mcp_support::seconds_to_ms(*a.min_duration_sec);
  if (a.max_duration_sec) q.max_length_ms = mcp_support::seconds_to_ms(*a.max_duration_sec);
  return {};
}

}  // namespace orvane::mcp_tools
