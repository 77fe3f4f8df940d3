#pragma once
// The live search index with its catalogue feeder and folder: the builds,
// swaps and saves that start-up, the watcher and the mutation worker run.
// Errors are display texts. Any thread; every call blocks on disk and database.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "search_index/builder.h"
#include "search_index/index_files.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::assembly {

class SearchIndexOps {
 public:
  SearchIndexOps(std::shared_ptr<infra::database::Db> db,
                 std::shared_ptr<search_index::SearchIndexState> live, std::filesystem::path index_dir);

  infra::database::Db& db() { return *db_; }
  search_index::SearchIndexState& live() { return *live_; }
  search_index::Catalogue& catalogue() { return *catalogue_; }
  const std::filesystem::path& index_dir() const { return index_dir_; }

  // A new state from the saved files, checked against the catalogue; not live yet.
  Result<search_index::IndexData, std::string> compose();
  Result<void, std::string> compose_and_swap();
  Result<search_index::BuildReport, std::string> rebuild_and_swap();
  Result<void, std::string> save_all_libraries();
  // Right after rebuild_and_swap: writes the live index as built (see
  // save_rebuilt_index).
  Result<void, std::string> save_rebuilt(const search_index::BuildReport& report);
  Result<bool, std::string> save_library_incremental(std::uint32_t library_id, const std::string& uuid);
  Result<std::vector<search_index::GlobalMetaEntry>, std::string> load_global_meta();
  Result<void, std::string> save_global_meta(const std::vector<search_index::GlobalMetaEntry>& entries);
  // Deletes index folders of libraries not among `uuids`.
  void remove_orphan_library_indexes(const std::vector<std::string>& uuids);

 private:
  std::shared_ptr<infra::database::Db> db_;
  std::shared_ptr<search_index::Catalogue> catalogue_;
  std::shared_ptr<search_index::SearchIndexState> live_;
  std::filesystem::path index_dir_;
};

}  // namespace orvane::assembly
