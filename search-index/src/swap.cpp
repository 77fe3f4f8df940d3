// Background builds into a separate state, swapped into the live one whole.
#include "base/logging.h"
#include "builder_common.h"
#include "state_internals.h"

namespace orvane::search_index {
namespace {

// Optimistic tries before the last one, which holds the guard while it builds.
constexpr int kOptimisticTries = 2;

// Swaps `data` in when no edit happened since `epoch`; false when one did.
Result<bool, CatalogueError> swap_if_unchanged(SearchIndexState& live, IndexData&& data,
                                               std::uint64_t epoch) {
  SearchIndexState staged(std::move(data));
  std::shared_ptr<IndexParts> incoming = StateInternals::take_parts(staged);
  std::shared_ptr<IndexParts> old;
  {
    auto guard = StateInternals::exclusive(live);
    if (!guard) return unexpected(other_error(guard.error()));
    if (live.edit_epoch() != epoch) return false;
    old = StateInternals::install_parts(live, std::move(incoming), true);
  }
  return true;
}

// Builds with `build` until no in-place edit slipped in meanwhile.
template <typename Build>
Result<void, CatalogueError> build_and_swap(SearchIndexState& live, const char* poisoned_message,
                                            Build build) {
  StateInternals::ActiveRebuild active(live);
  auto lock = StateInternals::rebuild_lock(live);
  if (!lock) return unexpected(other_error(poisoned_message));
  for (int attempt = 0; attempt < kOptimisticTries; ++attempt) {
    const std::uint64_t epoch = live.edit_epoch();
    ORVANE_TRY_ASSIGN(auto data, build());
    ORVANE_TRY_ASSIGN(auto swapped, swap_if_unchanged(live, std::move(data), epoch));
    if (swapped) return {};
    logging::info(kBuilderLog, "索引の組み立て中に編集があったため組み直します");
  }
  // Edits keep racing the build: build once more while holding the guard, so
  // the catalogue the build reads already holds every edit.
  std::shared_ptr<IndexParts> old;
  {
    auto guard = StateInternals::exclusive(live);
    if (!guard) return unexpected(other_error(guard.error()));
    ORVANE_TRY_ASSIGN(auto data, build());
    old = StateInternals::install(live, std::move(data), true);
  }
  return {};
}

}  // namespace

Result<void, CatalogueError> compose_and_swap(Catalogue& catalogue, SearchIndexState& live,
                                              const std::filesystem::path& index_dir) {
  return build_and_swap(live, "rebuild_lock poisoned during compose_and_swap",
                        [&]() -> Result<IndexData, CatalogueError> {
                          auto data = compose_index(catalogue, index_dir);
                          if (!data) return unexpected(other_error(data.error().message));
                          return data;
                        });
}

Result<BuildReport, CatalogueError> rebuild_and_swap(Catalogue& catalogue, SearchIndexState& live) {
  BuildReport report;
  auto done = build_and_swap(live, "rebuild_lock poisoned during rebuild_and_swap",
                             [&]() -> Result<IndexData, CatalogueError> {
                               ORVANE_TRY_ASSIGN(auto built, build_from_catalogue(catalogue));
                               report = std::move(built.report);
                               return std::move(built.data);
                             });
  ORVANE_TRY(done);
  return report;
}

Result<void, CatalogueError> save_rebuilt_index(Catalogue& catalogue, SearchIndexState& rebuilt,
                                                const BuildReport& report,
                                                const std::filesystem::path& index_dir) {
  auto saved = save_built_libraries(catalogue, rebuilt, report, index_dir);
  if (saved) return saved;
  // What the build cannot stand for (a skipped library) is read again.
  logging::record(logging::Level::Info, kBuilderLog, "rebuild 直後の索引から保存できず catalogue から保存",
                  {{"reason", saved.error().message}});
  return save_all_libraries(catalogue, index_dir);
}

}  // namespace orvane::search_index
