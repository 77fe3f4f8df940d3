// Decoding and resolving tree-badge references.
#include "scope_index_refs.h"

#include "domain_search/text_util.h"
#include "tree_support_refs.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;

Result<std::optional<std::vector<ScopeIndexRef>>, std::string> decode_scope_index_refs(const mcp::ArgReader& reader,
                                                                                       std::string_view name) {
  auto entries = reader.optional_record_list(name);
  if (!entries) return unexpected(entries.error());
  if (!*entries) return std::optional<std::vector<ScopeIndexRef>>{};
  std::vector<ScopeIndexRef> out;
  for (const auto& entry : **entries) {
    auto tree = entry.text("tree");
    if (!tree) return unexpected(tree.error());
    auto index = entry.text("index");
    if (!index) return unexpected(index.error());
    out.push_back({std::move(*tree), std::move(*index)});
  }
  return std::optional<std::vector<ScopeIndexRef>>(std::move(out));
}

Result<std::vector<ce::OpIndexTarget>, mcp::McpError> resolve_scope_index_refs(const shell::AppHandle& app,
                                                                               const std::vector<ScopeIndexRef>& refs) {
  std::vector<ce::OpIndexTarget> out;
  if (refs.empty()) return out;
  auto state = app.state().try_get<ce::OpIndexState>();
  auto db = app.state().try_get<infra::database::Db>();
  if (!state || !db) return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
  for (const auto& ref : refs) {
    std::string tree = domain::search::ascii_lowercase(domain::search::trim_unicode_whitespace(ref.tree));
    ce::OpIndexTree which;
    if (tree == "library") which = ce::OpIndexTree::Library;
    else if (tree == "tag") which = ce::OpIndexTree::Tag;
    else if (tree == "collection") which = ce::OpIndexTree::Collection;
    else return unexpected(mcp::invalid_params_echo("op-index-invalid-tree", ref.tree));
    auto target = ce::resolve_op_index_ref(*db, *state, which, ref.index);
    if (!target) return unexpected(mcp::invalid_params_echo(op_index_error_message(target.error()), ref.index));
    out.push_back(std::move(*target));
  }
  return out;
}

}  // namespace orvane::mcp_tools
