// The search group's shared states.
#include "search_states.h"

namespace orvane::mcp_tools {

void manage_search_tool_states(shell::StateRegistry& registry) {
  registry.manage(std::make_shared<mcp_support::ResultHandleStore>());
  registry.manage<mcp_support::OwnRecords>(std::make_shared<mcp_support::SessionOwnRecords>());
}

SearchStates search_states(const shell::AppHandle& app) {
  const auto& reg = app.state();
  SearchStates s;
  s.db = reg.try_get<infra::database::Db>();
  s.index = reg.try_get<search_index::SearchIndexState>();
  s.fields = reg.try_get<domain::search::McpSearchFieldsState>();
  s.home = reg.try_get<domain::search::McpHomeScopeState>();
  s.handles = reg.try_get<mcp_support::ResultHandleStore>();
  s.own = reg.try_get<mcp_support::OwnRecords>();
  s.history = reg.try_get<domain::mutation::UndoHistory>();
  return s;
}

}  // namespace orvane::mcp_tools
