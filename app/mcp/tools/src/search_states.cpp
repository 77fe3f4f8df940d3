// The search group's shared states.
#include "search_states.h"

#include <chrono>

#include "domain_collections/collection_union.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "mcp_tools/own_registry.h"

namespace orvane::mcp_tools {
namespace {

// The search group's view of the one record of what the assistant created, so
// that what a collect makes is listed, previewed and deleted like the tree
// tools' own creations.
class RegistryOwnRecords final : public mcp_support::OwnRecords {
 public:
  explicit RegistryOwnRecords(std::shared_ptr<McpOwnRegistry> registry) : registry_(std::move(registry)) {}
  void register_own_folder(mcp_support::OwnNode f) override {
    registry_->register_own_folder(f.id, std::move(f.uuid), std::move(f.name));
  }
  void register_own_collection(mcp_support::OwnNode c) override {
    registry_->register_own_collection(c.id, std::move(c.uuid), std::move(c.name));
  }
  std::vector<mcp_support::OwnNode> own_folders() override { return nodes(registry_->folders()); }
  std::vector<mcp_support::OwnNode> own_collections() override { return nodes(registry_->collections()); }
  bool is_own_tag(std::uint32_t tag_id) override { return registry_->is_own_tag(tag_id); }

 private:
  // Takes each entry's id from the pair's first half and its uuid and name from the second, and
  // keeps the order in which the registry lists them.
  static std::vector<mcp_support::OwnNode> nodes(const std::vector<std::pair<std::uint32_t, OwnEntry>>& entries) {
    std::vector<mcp_support::OwnNode> out;
    for (const auto& [id, e] : entries) out.push_back({id, e.uuid, e.name});
    return out;
  }
  std::shared_ptr<McpOwnRegistry> registry_;
};

}  // namespace

void manage_search_tool_states(const shell::AppHandle& app) {
  app.state().manage(std::make_shared<mcp_support::ResultHandleStore>());
  // Managed under the interface type because search_states looks it up as mcp_support::OwnRecords.
  // The type named here and the one named there have to stay the same, or the lookup finds
  // nothing.
  app.state().manage<mcp_support::OwnRecords>(std::make_shared<RegistryOwnRecords>(shared_own_registry(app)));
}

// Nothing is refused here: a state that is not registered stays a null pointer. The caller asks
// ready() about the four that a tool cannot do without, and tests the others where it uses them.
SearchStates search_states(const shell::AppHandle& app) {
  const auto& reg = app.state();
  SearchStates s;
  s.db = reg.try_get<infra::database::Db>();
  s.index = reg.try_get<search_index::SearchIndexState>();
  s.fields = reg.try_get<domain::search::McpSearchFieldsState>();
  s.home = reg.try_get<domain::search::McpHomeScopeState>();
  s.handles = reg.try_get<mcp_support::ResultHandleStore>();
  s.own = reg.try_get<mcp_support::OwnRecords>();
  // The record behind it answers by the ids its nodes have now.
  if (s.own && s.db) shared_own_registry(app);
  s.history = reg.try_get<domain::mutation::UndoHistory>();
  s.similarity = reg.try_get<domain::similarity::SimilarityState>();
  s.scratch = reg.try_get<domain::scratch::ScratchStore>();
  // The seeds object is made anew for each call around the shared store. Without a store it stays
  // null, and exclusion() hands that null on.
  if (s.scratch) s.scratch_seeds = std::make_shared<domain::scratch::ScratchStoreSeeds>(s.scratch);
  s.union_cache = reg.try_get<domain::search::UnionCache>();
  s.pending = reg.try_get<infra::scan::PendingDeletions>();
  s.epoch = reg.try_get<domain::change_events::DataEpoch>();
  s.op_index = reg.try_get<domain::change_events::OpIndexState>();
  return s;
}

// The lambda keeps its own copies of the two shared pointers, so it can be called after this
// SearchStates is gone. The answer is worked out at each call, so a switch turned between two
// calls is noticed.
std::function<bool()> SearchStates::op_index_check() const {
  return [op_index = op_index, db = db] {
    // The order matters: both pointers are tested before they are used, and the setting is read
    // from the database only when the flag is already on.
    return op_index && db && op_index->enabled.load() && domain::change_events::ai_integration_enabled_value(*db);
  };
}

namespace {

// Passed on as a function, so the time is read when it is needed. It is the system clock, which
// can jump backwards when the clock is set, so it is no measure of elapsed time.
std::int64_t wall_clock_ms() {
  return static_cast<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// A collection folder as the union of the members of every collection in its
// subtree, as the collection tree counts it.
domain::search::CollectionUnionSource folder_union(infra::database::Db& db, domain::search::SearchIndexPort& index,
                                                   domain::search::CataloguePort& catalogue) {
  // The three objects are captured by reference and must outlive the returned function.
  // scope_resolver keeps to this by making the port and the catalogue as locals of the same call
  // that uses the function.
  return [&db, &index, &catalogue](const std::string& folder) -> Result<domain::search::CollectionUnion, std::string> {
    domain::collections::UnionDeps deps{db, index, catalogue, wall_clock_ms};
    auto computed = domain::collections::collection_union_members(deps, folder);
    if (!computed) return unexpected(std::move(computed).error());
    domain::search::CollectionUnion out;
    out.rows = std::move(computed->rows);
    // Counts only the collections that were resolved: of three in the subtree with one unresolved,
    // the result is 2.
    for (const auto& c : computed->collections) out.included_collections += c.resolved ? 1u : 0u;
    out.skipped_smart = computed->broken_smart;
    out.has_relative_days = computed->volatile_;
    return out;
  };
}

}  // namespace

// The returned function owns shared pointers and not this object, so it may outlive the
// SearchStates. It dereferences the database and the index without a test, so ready() must have
// held.
mcp_support::ScopeResolver SearchStates::scope_resolver() const {
  auto database = db;
  auto live = index;
  // A fallback cache made here lasts as long as the resolver and its copies, so it is not shared
  // with the next tool call.
  auto cache = union_cache ? union_cache : std::make_shared<domain::search::UnionCache>();
  auto deletions = pending;
  auto data = epoch;
  return [database, live, cache, deletions, data](const std::vector<domain::search::QueryScope>& nodes)
             -> Result<search_index::RowSet, std::string> {
    domain::search::LiveIndex port(*live);
    domain::search::DbCatalogue catalogue(*database);
    // Without an epoch a folder's union could outlive a change to its
    // collections, so it gets a cache of its own for this one resolution.
    domain::search::UnionCache own_cache;
    // The epoch 0 used when there is none goes only with own_cache, never with the longer-lived
    // cache. The two conditions on data have to change together.
    domain::search::ScopeDeps deps{*database,
                                   port,
                                   catalogue,
                                   data ? *cache : own_cache,
                                   folder_union(*database, port, catalogue),
                                   nullptr,
                                   data ? data->value() : 0,
                                   wall_clock_ms};
    // The snapshot is taken when the resolution asks for it, not when the resolver is made, so
    // deletions added in between are seen.
    if (deletions) deps.pending_deletions = [deletions] { return deletions->snapshot(); };
    auto rows = domain::search::resolve_mcp_scope(deps, nodes);
    if (!rows) return unexpected(std::move(rows).error());
    // A resolution that succeeds without a row set becomes an empty set here, so the caller gets
    // no rows and no error.
    return *rows ? std::move(**rows) : search_index::RowSet{};
  };
}

}  // namespace orvane::mcp_tools
