// The library mutation worker's view of the search index operations.
#include "mutation_index.h"

#include <optional>

#include "search_index/state.h"

namespace orvane::assembly {
namespace {

namespace scan = infra::scan;

// Translates between the worker's types and those of SearchIndexOps. The one state it adds is
// last_rebuild_, which links a rebuild_and_swap to the save that follows it.
class OpsMutationIndex final : public scan::MutationIndex {
 public:
  explicit OpsMutationIndex(std::shared_ptr<SearchIndexOps> ops) : ops_(std::move(ops)) {}
  Result<bool, std::string> save_library_incremental(std::uint32_t id, const std::string& uuid) override {
    return ops_->save_library_incremental(id, uuid);
  }
  Result<scan::GlobalMeta, std::string> load_global_meta() override {
    auto entries = ops_->load_global_meta();
    ORVANE_TRY(entries);
    scan::GlobalMeta meta;
    // The entries are filled by position, so the order of the fields matters: the index's
    // row_count becomes the worker's file_count. save_global_meta maps it back, so an entry with
    // first row 100 and 25 rows comes through both ways unchanged.
    for (const auto& e : *entries)
      meta.libraries.push_back({e.uuid, e.first_row, e.row_count, e.folder_index_state});
    return meta;
  }
  void remove_orphan_library_indexes(const std::vector<scan::IndexLibraryRow>& rows) override {
    std::vector<std::string> uuids;
    for (const auto& r : rows) uuids.push_back(r.uuid);
    ops_->remove_orphan_library_indexes(uuids);
  }
  Result<void, std::string> save_global_meta(const scan::GlobalMeta& meta) override {
    std::vector<search_index::GlobalMetaEntry> entries;
    for (const auto& e : meta.libraries)
      entries.push_back({e.uuid, e.first_row, e.file_count, e.folder_index_state});
    return ops_->save_global_meta(entries);
  }
  Result<void, std::string> compose_and_swap() override { return ops_->compose_and_swap(); }
  // After the worker's rebuild the live index is written as built.
  Result<void, std::string> save_all_libraries() override {
    auto done = last_rebuild_ ? ops_->save_rebuilt(*last_rebuild_) : ops_->save_all_libraries();
    // One report serves one save, even if that save fails; the next call then takes the path
    // through all libraries, since the live index may have changed in the meantime.
    last_rebuild_.reset();
    return done;
  }
  Result<void, std::string> rebuild_and_swap() override {
    auto report = ops_->rebuild_and_swap();
    ORVANE_TRY(report);
    // Stored only after a successful rebuild; a failed one returns earlier and leaves any previous
    // report in place.
    last_rebuild_ = std::move(*report);
    return {};
  }
  // The live index's own counter, so the index status shows the worker's passes.
  std::atomic<std::uint64_t>& active_rebuilds() override {
    // The reference points into the live index, which the operations object holds; it stays valid
    // while ops_ does.
    return ops_->live().active_rebuild_counter();
  }

 private:
  std::shared_ptr<SearchIndexOps> ops_;
  std::optional<search_index::BuildReport> last_rebuild_;
};

}  // namespace

std::unique_ptr<scan::MutationIndex> make_mutation_index(std::shared_ptr<SearchIndexOps> ops) {
  return std::make_unique<OpsMutationIndex>(std::move(ops));
}

}  // namespace orvane::assembly
