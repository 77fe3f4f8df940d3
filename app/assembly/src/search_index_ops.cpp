// The search index operations over the real catalogue.
#include "search_index_ops.h"

#include "domain_search/catalogue_feeder.h"
#include "database/db.h"

namespace orvane::assembly {
namespace si = search_index;

// The feeder is made from db_, not from the parameter, which the line before has already emptied.
// Members initialise in the order the class declares them, so db_ has to stay declared ahead of
// catalogue_, or the feeder would be built from a pointer not yet set.
SearchIndexOps::SearchIndexOps(std::shared_ptr<infra::database::Db> db,
                               std::shared_ptr<si::SearchIndexState> live, std::filesystem::path index_dir)
    : db_(std::move(db)),
      catalogue_(domain::search::make_catalogue_feeder(db_)),
      live_(std::move(live)),
      index_dir_(std::move(index_dir)) {}

Result<si::IndexData, std::string> SearchIndexOps::compose() {
  auto data = si::compose_index(*catalogue_, index_dir_);
  if (!data) return unexpected(data.error().message);
  // The move is explicit because *data is an lvalue inside a local Result; returned without it,
  // the composed index would not be moved out.
  return std::move(*data);
}

Result<void, std::string> SearchIndexOps::compose_and_swap() {
  if (auto done = si::compose_and_swap(*catalogue_, *live_, index_dir_); !done)
    return unexpected(done.error().message);
  return {};
}

// Unlike compose_and_swap, this is given no index folder: the new index goes to the live state,
// and save_rebuilt then takes the returned report to write it out.
Result<si::BuildReport, std::string> SearchIndexOps::rebuild_and_swap() {
  auto report = si::rebuild_and_swap(*catalogue_, *live_);
  if (!report) return unexpected(report.error().message);
  return std::move(*report);
}

Result<void, std::string> SearchIndexOps::save_all_libraries() {
  if (auto done = si::save_all_libraries(*catalogue_, index_dir_); !done)
    return unexpected(done.error().message);
  return {};
}

Result<void, std::string> SearchIndexOps::save_rebuilt(const si::BuildReport& report) {
  if (auto done = si::save_rebuilt_index(*catalogue_, *live_, report, index_dir_); !done)
    return unexpected(done.error().message);
  return {};
}

Result<bool, std::string> SearchIndexOps::save_library_incremental(std::uint32_t library_id,
                                                                   const std::string& uuid) {
  auto saved = si::save_library_incremental(*catalogue_, index_dir_, library_id, uuid);
  if (!saved) return unexpected(saved.error().message);
  return *saved;
}

Result<std::vector<si::GlobalMetaEntry>, std::string> SearchIndexOps::load_global_meta() {
  auto meta = si::load_global_meta(index_dir_);
  if (!meta) return unexpected(meta.error().message);
  return std::move(*meta);
}

Result<void, std::string> SearchIndexOps::save_global_meta(const std::vector<si::GlobalMetaEntry>& entries) {
  if (auto saved = si::save_global_meta(index_dir_, entries); !saved) return unexpected(saved.error().message);
  return {};
}

// Only the uuid of each keep entry is filled in; the other fields are blanks. Pass the uuid of
// each library whose folder must survive: with an empty list nothing is kept. Nothing is returned,
// so a caller cannot learn of a failed deletion here.
void SearchIndexOps::remove_orphan_library_indexes(const std::vector<std::string>& uuids) {
  std::vector<si::CatalogueLibrary> keep;
  for (const auto& uuid : uuids) keep.push_back(si::CatalogueLibrary{0, uuid, "", "", 0});
  si::remove_orphan_library_indexes(index_dir_ / si::kLibsFolder, keep);
}

}  // namespace orvane::assembly
