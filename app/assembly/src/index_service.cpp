// The start-up's index service over the real search index.
#include "assembly/index_service.h"

#include <optional>

#include "base/durable_file.h"
#include "domain_library/shared_state.h"
#include "database/db.h"
#include "search_index_ops.h"

namespace orvane::assembly {
namespace {

namespace si = search_index;
namespace fs = std::filesystem;

constexpr const char* kNoCatalogue = "the catalogue is not available (Db is not registered)";

// Holds a composed index apart from the live one until the caller decides to swap it in. swap_in
// moves data_ away, so an object is good for one swap.
class ComposedIndex final : public startup::PendingIndex {
 public:
  ComposedIndex(std::shared_ptr<si::SearchIndexState> live, si::IndexData data)
      : live_(std::move(live)), data_(std::move(data)) {}
  Result<void, std::string> swap_in() override {
    return si::replace_with(*live_, si::SearchIndexState(std::move(data_)));
  }

 private:
  std::shared_ptr<si::SearchIndexState> live_;
  si::IndexData data_;
};

// register_state has to run first, since it sets ops_, on which the other methods depend. Two
// results of a rebuild are kept between calls: its report, used up by the next save_all, and the
// uuids it skipped, which lacking_libraries_open tries again.
class RealIndexService final : public startup::IndexService {
 public:
  void register_state(shell::StateRegistry& registry, const fs::path& index_dir) override {
    auto live = std::make_shared<si::SearchIndexState>();
    // The empty live index and its folder are registered before the Db is looked up, so readers
    // find both even when there is no catalogue. The operations object is registered only when
    // there is one.
    registry.manage(live);
    registry.manage(std::make_shared<domain::library::IndexDir>(domain::library::IndexDir{index_dir}));
    auto db = registry.try_get<infra::database::Db>();
    if (!db) return;
    ops_ = std::make_shared<SearchIndexOps>(std::move(db), registry.get<si::SearchIndexState>(), index_dir);
    registry.manage(ops_);
  }

  Result<std::unique_ptr<startup::PendingIndex>, std::string> compose(const fs::path& index_dir) override {
    if (!ops_) return unexpected(std::string(kNoCatalogue));
    // Index files and folders an earlier version left open to other users
    // (they list the libraries' paths and names) become the owner's alone.
    make_tree_owner_only(index_dir);
    auto data = si::compose_index(ops_->catalogue(), index_dir);
    if (!data) return unexpected(data.error().message);
    return std::unique_ptr<startup::PendingIndex>(
        std::make_unique<ComposedIndex>(shared_live(), std::move(*data)));
  }

  Result<startup::RebuildOutcome, std::string> rebuild_and_swap() override {
    if (!ops_) return unexpected(std::string(kNoCatalogue));
    auto report = ops_->rebuild_and_swap();
    ORVANE_TRY(report);
    startup::RebuildOutcome outcome;
    // Cleared only once the rebuild has succeeded; after a failed one, the list and the report
    // from the rebuild before it remain. A library u1 skipped with the reason "locked" gives the
    // text "u1: locked" in the outcome and "u1" in lacking_.
    lacking_.clear();
    for (const auto& skipped : report->skipped) {
      outcome.failed_libraries.push_back(skipped.uuid + ": " + skipped.reason);
      lacking_.push_back(skipped.uuid);
    }
    last_rebuild_ = std::move(*report);
    return outcome;
  }

  Result<void, std::string> save_all(const fs::path& index_dir) override {
    if (!ops_) return unexpected(std::string(kNoCatalogue));
    // Right after a rebuild the live index is written as it stands rather
    // than every library being read and indexed again.
    auto done = last_rebuild_
                    ? si::save_rebuilt_index(ops_->catalogue(), ops_->live(), *last_rebuild_, index_dir)
                    : si::save_all_libraries(ops_->catalogue(), index_dir);
    // The report is dropped whether or not the save succeeded. It describes the live index as it
    // was just after that rebuild, so a later save goes through every library again.
    last_rebuild_.reset();
    if (!done) return unexpected(done.error().message);
    return {};
  }

  // True means that each library the last rebuild skipped can now be read, and also that there was
  // none to begin with. The first one that still fails ends the loop with false.
  bool lacking_libraries_open() override {
    if (!ops_) return false;
    for (const auto& uuid : lacking_) {
      auto opened = infra::database::db::with_library(
          ops_->db(), uuid, [](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
            // Counting the rows makes SQLite read the library's own file table, so the answer
            // rests on a real read and not merely on the file being attached. The count itself is
            // not used.
            ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT COUNT(*) FROM lib.files"));
            ORVANE_TRY(stmt.step());
            return {};
          });
      // A library removed meanwhile is no longer lacking.
      if (!opened && !opened.error().library_missing()) return false;
    }
    return true;
  }

 private:
  std::shared_ptr<si::SearchIndexState> shared_live() {
    // The aliasing constructor points at the live index but shares ownership with ops_, so a
    // pending index keeps the whole operations object alive until it is released.
    return std::shared_ptr<si::SearchIndexState>(ops_, &ops_->live());
  }
  std::shared_ptr<SearchIndexOps> ops_;
  std::optional<si::BuildReport> last_rebuild_;
  std::vector<std::string> lacking_;  // uuids the last rebuild could not read
};

}  // namespace

std::shared_ptr<startup::IndexService> make_index_service() { return std::make_shared<RealIndexService>(); }

}  // namespace orvane::assembly
