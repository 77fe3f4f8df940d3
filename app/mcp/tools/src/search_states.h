#pragma once
// The program's shared states a search-group tool works with, fetched once per
// call from the registry. A missing catalogue or index is an internal error of
// the calling tool, never a crash.
#include <memory>

#include "database/db.h"
#include "domain_mutation/undo_history.h"
#include "domain_search/search_settings.h"
#include "mcp_support/own_records.h"
#include "mcp_support/result_handles.h"
#include "search_index/state.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct SearchStates {
  std::shared_ptr<infra::database::Db> db;
  std::shared_ptr<search_index::SearchIndexState> index;
  std::shared_ptr<domain::search::McpSearchFieldsState> fields;
  std::shared_ptr<domain::search::McpHomeScopeState> home;
  std::shared_ptr<mcp_support::ResultHandleStore> handles;
  std::shared_ptr<mcp_support::OwnRecords> own;
  std::shared_ptr<domain::mutation::UndoHistory> history;

  bool ready() const { return db && index && handles && own; }
  domain::search::HomeScope home_copy() const { return home ? home->snapshot() : domain::search::HomeScope{}; }
};

// Registers the handle store and the own-node record when set-up has not.
void manage_search_tool_states(const shell::AppHandle& app);
SearchStates search_states(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
