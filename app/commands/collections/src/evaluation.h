#pragma once
// What the commands that evaluate unions, rules and counts on the loaded
// index share: the states they work on and the exclusion of libraries whose
// deletion is in progress.
#include <cstdint>
#include <memory>
#include <string>

#include "collection_support.h"
#include "domain_collections/collection_union.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/file_row.h"
#include "domain_search/live_index.h"
#include "scan/library_mutation.h"
#include "search_index/state.h"

namespace orvane::commands::collections {

std::int64_t now_ms();

struct Evaluation {
  std::shared_ptr<infra::database::Db> db;
  std::shared_ptr<search_index::SearchIndexState> state;
  std::shared_ptr<infra::scan::PendingDeletions> pending;
  std::unique_ptr<domain::search::SearchIndexPort> index;
  std::unique_ptr<domain::search::DbCatalogue> catalogue;
  domain::collections::UnionDeps deps() { return domain::collections::UnionDeps{*db, *index, *catalogue, now_ms}; }
  // From here on every read of `index` shares one lease, so the reply sees one
  // index generation.
  Result<void, std::string> pin_index();
};

// From the registry (`db`, `indexState`, `pending`).
Result<Evaluation, std::string> evaluation(const CommandContext& ctx);

// `rows` without the rows of libraries being deleted. Takes an index lease of
// its own (borrowed once the index is pinned): the caller holds none.
Result<domain::search::RowSet, std::string> exclude_pending(Evaluation& e, domain::search::RowSet rows);

struct RowFile {
  domain::search::FileRow file;
  std::uint32_t row = 0;
};

// The file records of index `rows`, in order; rows that no longer resolve to a
// file are skipped. Errors: the index's or the database's display text.
Result<std::vector<RowFile>, std::string> files_of_rows(Evaluation& e, domain::search::IndexReadLease& lease,
                                                        const std::vector<std::uint32_t>& rows);

}  // namespace orvane::commands::collections
