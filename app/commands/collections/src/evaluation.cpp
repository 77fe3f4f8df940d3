// The states behind the evaluating commands.
#include "evaluation.h"

#include <chrono>
#include <map>

#include "domain_search/pinned_index.h"

namespace orvane::commands::collections {

// Wall-clock milliseconds since the epoch, handed to the union evaluation as its clock by
// Evaluation::deps. It can jump when the system time is set, so elapsed times are measured with
// steady_clock instead.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Result<Evaluation, std::string> evaluation(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<infra::database::Db>("db"));
  ORVANE_TRY_ASSIGN(auto state, ctx.args.state<search_index::SearchIndexState>("indexState"));
  ORVANE_TRY_ASSIGN(auto pending, ctx.args.state<infra::scan::PendingDeletions>("pending"));
  // The index and the catalogue are built from the objects behind `state` and `db`; the shared
  // pointers stored beside them keep those objects alive for as long as the evaluation exists.
  Evaluation e{db, state, pending, std::make_unique<domain::search::LiveIndex>(*state),
               std::make_unique<domain::search::DbCatalogue>(*db)};
  return e;
}

// Swaps the live index for one pinned to a single generation. After an error `index` may already
// have been moved out, so the caller has to give up on this evaluation.
Result<void, std::string> Evaluation::pin_index() {
  auto pinned = domain::search::PinnedIndex::pin(std::move(index));
  if (!pinned) return unexpected(std::move(pinned).error());
  index = std::move(*pinned);
  return {};
}

Result<domain::search::RowSet, std::string> exclude_pending(Evaluation& e, domain::search::RowSet rows) {
  const auto deleting = e.pending->snapshot();
  if (deleting.empty()) return rows;
  ORVANE_TRY_ASSIGN(auto lease, e.index->read_lease());
  for (auto id : deleting) {
    ORVANE_TRY_ASSIGN(auto library_rows, e.index->library_rows(*lease, id));
    rows -= library_rows;
  }
  return rows;
}

Result<std::vector<RowFile>, std::string> files_of_rows(Evaluation& e, domain::search::IndexReadLease& lease,
                                                        const std::vector<std::uint32_t>& rows) {
  // `keys` runs parallel to `rows`, with an empty entry where a row has no file.
  ORVANE_TRY_ASSIGN(auto keys, e.index->keys_for_rows(lease, rows));
  std::vector<domain::search::FileKey> present;
  // The database returns files without their index rows, so this map leads from (library, file)
  // back to the row. With row 12 holding file 5 of library 1, the entry is (1, 5) -> 12.
  std::map<std::pair<std::uint32_t, std::int64_t>, std::uint32_t> row_of;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!keys[i]) continue;
    present.push_back(*keys[i]);
    row_of[{keys[i]->library_id, keys[i]->file_id}] = rows[i];
  }
  auto files = domain::search::fetch_files_by_keys(*e.db, present);
  if (!files) return unexpected(files.error().display());
  std::vector<RowFile> out;
  out.reserve(files->size());
  for (auto& f : *files) {
    const auto row = row_of.at({static_cast<std::uint32_t>(f.library_id), f.id});
    out.push_back({std::move(f), row});
  }
  return out;
}

}  // namespace orvane::commands::collections
