#pragma once
// { tree, index } references read off the tree badges, decoded and resolved
// to the nodes they name now.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain_change_events/op_index.h"
#include "domain_search/query_scope.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct ScopeIndexRef {
  std::string tree;
  std::string index;
};

// An optional list of { tree, index } objects; any other shape is a
// decoding failure.
Result<std::optional<std::vector<ScopeIndexRef>>, std::string> decode_scope_index_refs(const mcp::ArgReader& reader,
                                                                                       std::string_view name);

// Each reference's node, in order. The tree is trimmed and read without
// ASCII case; the number must be the badge's exactly. Failures are -32602
// with the offending text as `input`.
Result<std::vector<domain::change_events::OpIndexTarget>, mcp::McpError> resolve_scope_index_refs(
    const shell::AppHandle& app, const std::vector<ScopeIndexRef>& refs);

// The same nodes as the scope resolution takes them; a collection-tree
// folder stands for the members of every collection below it.
Result<std::vector<domain::search::QueryScope>, mcp::McpError> tree_scope_nodes(
    const shell::AppHandle& app, const std::vector<ScopeIndexRef>& refs);

// What the scope leaves out and says: the smart collections inside its
// collection-tree folders that cannot be evaluated, and each node that holds
// no sound ("scope_index[<i>] holds no sound", by its place in the list).
std::vector<std::string> tree_scope_warnings(const shell::AppHandle& app,
                                             const std::vector<domain::search::QueryScope>& nodes);

// Tag-tree numbers to tag ids, in order, repeats kept. A number that names no
// tag, or a tag deleted since the numbering, is -32602 "op-index-not-found"
// with the text as `input`; a database failure is internal (`failure`).
Result<std::vector<std::uint32_t>, mcp::McpError> resolve_tag_index(const shell::AppHandle& app,
                                                                    const std::vector<std::string>& texts,
                                                                    std::string_view failure);

// A collection-tree number to the uuid of the existing collection folder it
// shows, the user's own folders included. The number's own failures echo it
// as `input`; a node of another kind or a folder deleted since the numbering
// are -32602 without data; a database failure is internal (`failure`).
Result<std::string, mcp::McpError> resolve_collection_folder_number(const shell::AppHandle& app,
                                                                    const std::string& number,
                                                                    std::string_view failure);

}  // namespace orvane::mcp_tools
