/*
 * Holds the decoded arguments of the search and collect tools on their way from the catalogue's
 * decoders to the bodies that act on them. A search call fills SearchArgs and reaches search_body,
 * and a collect call fills CollectArgs and reaches collect_body. The two meet through handles:
 * each collection to be made names the result it draws from by a handle string. Optional fields
 * keep "not given" apart from "given but empty", so an omitted list and an empty list reach a body
 * as different values.
 */
#pragma once
// orvane_search and orvane_collect: their argument records, decoders and bodies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcp/handler.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "scope_index_refs.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

// The reference sounds of an acoustic exclusion, as given.
struct ExclusionArgs {
  std::optional<std::uint32_t> collection_id;
  std::optional<std::string> result_handle;
  std::optional<std::vector<std::uint32_t>> indexes;
  std::optional<std::vector<ScopeIndexRef>> reference_index;
  std::optional<std::vector<std::uint32_t>> scratch_index;
  std::optional<std::string> system_collection;
  std::optional<std::string> strength;
  bool scope_index = false;  // sent by mistake for reference_index
};

struct SearchArgs {
  std::vector<std::string> queries;
  std::optional<std::vector<std::string>> ucs_categories;
  std::optional<ExclusionArgs> exclusion;
  std::optional<std::vector<std::string>> formats;
  std::optional<std::vector<std::uint8_t>> channels;
  std::optional<std::vector<std::string>> bit_depths;
  std::optional<std::vector<std::uint32_t>> sample_rates;
  std::optional<bool> has_loop;
  std::optional<double> min_duration_sec;
  std::optional<double> max_duration_sec;
  std::optional<std::uint8_t> min_rating;
  std::optional<std::vector<std::uint8_t>> ratings;
  std::optional<std::vector<std::uint32_t>> tag_ids;
  std::optional<std::string> tag_mode;
  std::optional<std::string> library_scope;
  std::optional<std::vector<ScopeIndexRef>> scope_index;
  std::optional<std::string> base_handle;
};
mcp::BodyOutcome search_body(const shell::AppHandle& app, mcp::McpHandler& handler, const SearchArgs& args);

// One collection to make. The name and the source handle are plain strings, so unlike the other
// fields they have no "not given" state of their own.
struct CollectSpec {
  std::string name;
  std::string from_handle;
  std::optional<std::uint32_t> take_top;
  std::optional<std::string> order_by;
  std::optional<std::string> order;
};
struct CollectArgs {
  std::vector<CollectSpec> collections;
  std::optional<std::string> parent_folder_name;
  std::optional<std::string> parent_folder_index;
};
mcp::BodyOutcome collect_body(const shell::AppHandle& app, mcp::McpHandler& handler, const CollectArgs& args);

}  // namespace orvane::mcp_tools
