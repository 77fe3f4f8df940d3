// The scan's search-index operations on the real index.
#include "scan_index_port.h"

#include <mutex>

#include "domain_search/catalogue_feeder.h"
#include "domain_library/shared_state.h"
#include "database/db.h"
#include "search_index/builder.h"

namespace orvane::commands::library {
namespace {

namespace si = search_index;

// Each operation begins with parts(), so a missing service is reported before the index is
// touched. Errors of the index layer are reduced to their message text, which leaves callers one
// error type.
class LiveScanIndex final : public domain::library::ScanIndexPort {
 public:
  explicit LiveScanIndex(shell::AppHandle app) : app_(std::move(app)) {}

  // The bool is the index layer's own answer, passed through unchanged; a failure arrives as the
  // error text instead.
  Result<bool, std::string> save_library_incremental(std::uint32_t id, const std::string& uuid) override {
    auto p = parts();
    ORVANE_TRY(p);
    auto saved = si::save_library_incremental(*p->catalogue, p->dir, id, uuid);
    if (!saved) return unexpected(saved.error().message);
    return *saved;
  }
  Result<void, std::string> compose_and_swap() override {
    auto p = parts();
    ORVANE_TRY(p);
    if (auto done = si::compose_and_swap(*p->catalogue, *p->live, p->dir); !done)
      return unexpected(done.error().message);
    return {};
  }
  Result<void, std::string> save_all_libraries() override {
    auto p = parts();
    ORVANE_TRY(p);
    if (auto done = si::save_all_libraries(*p->catalogue, p->dir); !done)
      return unexpected(done.error().message);
    return {};
  }
  // Works on the catalogue and the live index alone; the folder is not passed, whereas
  // save_all_libraries gets the folder but not the live index.
  Result<void, std::string> rebuild_and_swap() override {
    auto p = parts();
    ORVANE_TRY(p);
    if (auto done = si::rebuild_and_swap(*p->catalogue, *p->live); !done)
      return unexpected(done.error().message);
    return {};
  }

 private:
  // The shared pointers keep the catalogue and the live index alive until the operation using them
  // has ended.
  struct Parts {
    std::shared_ptr<si::Catalogue> catalogue;
    std::shared_ptr<si::SearchIndexState> live;
    std::filesystem::path dir;
  };
  Result<Parts, std::string> parts() {
    const auto& reg = app_.state();
    auto db = reg.try_get<infra::database::Db>();
    auto live = reg.try_get<si::SearchIndexState>();
    auto dir = reg.try_get<domain::library::IndexDir>();
    if (!db || !live || !dir) return unexpected(std::string("search index not available"));
    // The lock covers creating and copying the catalogue pointer only. It is released on return,
    // so it does not serialise the index operations themselves.
    std::lock_guard lock(mutex_);
    // Created on the first call that finds all three services and then reused, so the feeder keeps
    // the Db given at that time.
    if (!catalogue_) catalogue_ = domain::search::make_catalogue_feeder(db);
    return Parts{catalogue_, live, dir->path};
  }

  shell::AppHandle app_;
  std::mutex mutex_;
  std::shared_ptr<si::Catalogue> catalogue_;
};

}  // namespace

std::shared_ptr<domain::library::ScanIndexPort> make_scan_index_port(const shell::AppHandle& app) {
  return std::make_shared<LiveScanIndex>(app);
}

}  // namespace orvane::commands::library
