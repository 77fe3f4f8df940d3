// The scratch store and the readers over it that other subsystems take from
// the registry.
#include "assembly/scratch_store.h"

#include <limits>

#include "base/logging.h"
#include "domain_scratch/scratch_store.h"
#include "domain_search/catalogue_lookups.h"
#include "startup/scratch_store.h"

namespace orvane::assembly {
namespace {

namespace ds = domain::search;
namespace dsc = domain::scratch;

// The text metadata of Scratch items, read as the command line and the DAW
// send read it: the store's one metadata query.
class StoreMetadataReader final : public ds::ScratchMetadataReader {
 public:
  explicit StoreMetadataReader(std::shared_ptr<dsc::ScratchStore> store)
      : store_(std::move(store)) {}

  Result<std::vector<ds::ScratchMetadataRow>, std::string> item_metadata(
      std::span<const std::int64_t> item_ids) override {
    std::vector<std::uint32_t> ids;
    ids.reserve(item_ids.size());
    for (std::int64_t id : item_ids) {
      // An id outside an item id's range names no item.
      if (id >= 0 && id <= std::numeric_limits<std::uint32_t>::max())
        ids.push_back(static_cast<std::uint32_t>(id));
    }
    if (ids.empty()) return std::vector<ds::ScratchMetadataRow>{};
    auto rows = dsc::scratch_item_metadata(*store_, ids);
    if (!rows) return unexpected(rows.error().display());
    std::vector<ds::ScratchMetadataRow> out;
    out.reserve(rows->size());
    for (auto& [id, key, value] : *rows) out.push_back({id, std::move(key), std::move(value)});
    return out;
  }

 private:
  std::shared_ptr<dsc::ScratchStore> store_;
};

}  // namespace

void manage_scratch_store(const shell::AppHandle& app) {
  auto scratch = app.state().try_get<startup::ScratchDb>();
  if (!scratch) return;
  auto store = dsc::open_scratch_store(scratch->dir);
  if (!store) {
    logging::record(logging::Level::Warn, dsc::kLog,
                    "スクラッチ DB を開けませんでした (スクラッチ機能は利用できません)",
                    {{"error", store.error().display()}});
    return;
  }
  app.state().manage(*store);
  auto kept = app.state().get<dsc::ScratchStore>();  // the first one, should this run twice
  app.state().manage<ds::ScratchMetadataReader>(
      std::make_shared<StoreMetadataReader>(std::move(kept)));
}

}  // namespace orvane::assembly
