#pragma once
// The program's shared states a search-group tool works with, fetched once per
// call from the registry. A missing catalogue or index is an internal error of
// the calling tool, never a crash.
#include <functional>
#include <memory>

#include "database/db.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/op_index.h"
#include "domain_mutation/undo_history.h"
#include "domain_search/search_settings.h"
#include "domain_scratch/scratch_store.h"
#include "domain_scratch/similarity_seeds.h"
#include "domain_similarity/similarity_state.h"
#include "mcp_support/handle_check.h"
#include "mcp_support/own_records.h"
#include "mcp_support/query_evaluation.h"
#include "scan/library_mutation.h"
#include "mcp_support/result_handles.h"
#include "search_index/state.h"
#include "scratch_seeds.h"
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
  // Absent when the similarity index or the Scratch tab is not set up.
  std::shared_ptr<domain::similarity::SimilarityState> similarity;
  std::shared_ptr<domain::scratch::ScratchStore> scratch;
  std::shared_ptr<domain::scratch::ScratchStoreSeeds> scratch_seeds;
  std::shared_ptr<domain::search::UnionCache> union_cache;
  std::shared_ptr<infra::scan::PendingDeletions> pending;
  // Absent: cached collection-folder unions are never reused.
  std::shared_ptr<domain::change_events::DataEpoch> epoch;
  // Absent: tree numbers are off.
  std::shared_ptr<domain::change_events::OpIndexState> op_index;

  bool ready() const { return db && index && handles && own; }
  domain::search::HomeScope home_copy() const { return home ? home->snapshot() : domain::search::HomeScope{}; }
  mcp_support::ExclusionSources exclusion() const { return {similarity.get(), scratch_seeds.get()}; }
  // Tree nodes to rows through the scope resolution the command line shares.
  mcp_support::ScopeResolver scope_resolver() const;
  // What a handle check needs, a search handle's exclusion included.
  mcp_support::HandleContext handle_context(search_index::IndexAccess& access) const {
    return {*db, access, *handles, home_copy(), {exclusion(), scope_resolver()}, op_index_check()};
  }
  // Whether the operation index is switched on, and AI integration with it,
  // when it is called.
  std::function<bool()> op_index_check() const;
};

// Registers the handle store and the own-node record when set-up has not.
void manage_search_tool_states(const shell::AppHandle& app);
SearchStates search_states(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
