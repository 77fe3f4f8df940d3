// The Scratch tab's reorder, removal and clearing.
#include "domain_change_events/scratch_list_changes.h"

#include <mutex>

#include "domain_change_events/scratch_changed.h"
#include "domain_scratch/scratch_store.h"
#include "domain_scratch/store_ops.h"
#include "domain_segments/service.h"
#include "domain_similarity/similarity_state.h"

namespace orvane::domain::change_events {
namespace {

namespace ds = domain::scratch;

// Scratch sounds sit in the loaded similarity index as library 0, keyed by
// item id: removed items (all of them without `ids`) leave it at once.
void forget_similarity_keys(const shell::AppHandle& app, const std::vector<std::uint32_t>* ids) {
  // Their cached similar segments go too, in the background.
  using Purge = domain::segments::SegmentPurgeRequest;
  // Requested ahead of the early return below, so the cached segments are purged even when no
  // similarity state is registered.
  domain::segments::spawn_segments_purge(
      app.state().try_get<domain::segments::SegmentService>(),
      ids ? Purge{Purge::Kind::ScratchItems, {}, *ids} : Purge{Purge::Kind::ScratchAll, {}, {}});
  auto similarity = app.state().try_get<domain::similarity::SimilarityState>();
  if (!similarity) return;
  // Held until the function returns, so the whole-library removal and the keyed one both run under
  // the index lock.
  std::unique_lock lock(similarity->index_lock());
  if (!ids) {
    similarity->index().remove_library_from_index(0);
    return;
  }
  domain::similarity::KeySet keys;
  // Ids 4 and 7 become the keys {0, 4} and {0, 7}, so a library file with the same number is left
  // alone.
  for (const std::uint32_t id : *ids) keys.insert({0, id});
  similarity->index().remove_index_keys(keys);
}

}  // namespace

Result<void, std::string> reorder_scratch(const shell::AppHandle& app,
                                          const std::vector<std::uint32_t>& ids) {
  auto store = app.state().try_get<ds::ScratchStore>();
  if (!store) return unexpected(std::string(ds::kUnavailableText));
  // A failed reorder returns here, before any notice goes out.
  if (auto done = ds::reorder_scratch_items(*store, ids); !done)
    return unexpected(done.error().display());
  notify_scratch_changed(app);
  return {};
}

Result<void, std::string> remove_scratch_items(const shell::AppHandle& app,
                                               const std::vector<std::uint32_t>& ids) {
  auto store = app.state().try_get<ds::ScratchStore>();
  if (!store) return unexpected(std::string(ds::kUnavailableText));
  // The store goes first: if the delete fails, the similarity keys stay in place and still match
  // the items.
  if (auto removed = ds::delete_scratch_items(*store, ids); !removed)
    return unexpected(removed.error().display());
  // An empty list removes nothing, so the purge and the index lock are skipped, but the notice is
  // still sent.
  if (!ids.empty()) forget_similarity_keys(app, &ids);
  notify_scratch_changed(app);
  return {};
}

Result<void, std::string> clear_scratch(const shell::AppHandle& app) {
  auto store = app.state().try_get<ds::ScratchStore>();
  if (!store) return unexpected(std::string(ds::kUnavailableText));
  if (auto cleared = ds::clear_scratch_items(*store); !cleared)
    return unexpected(cleared.error().display());
  // Null means all of library 0, so the ids of the cleared items need not be collected beforehand.
  forget_similarity_keys(app, nullptr);
  notify_scratch_changed(app);
  return {};
}

}  // namespace orvane::domain::change_events
