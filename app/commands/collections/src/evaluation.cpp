// The states behind the evaluating commands.
#include "evaluation.h"

#include <chrono>

namespace orvane::commands::collections {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Result<Evaluation, std::string> evaluation(const CommandContext& ctx) {
  OI_TRY_ASSIGN(db, ctx.args.state<infra::database::Db>("db"));
  OI_TRY_ASSIGN(state, ctx.args.state<search_index::SearchIndexState>("indexState"));
  OI_TRY_ASSIGN(pending, ctx.args.state<infra::scan::PendingDeletions>("pending"));
  Evaluation e{db, state, pending, std::make_unique<domain::search::LiveIndex>(*state),
               std::make_unique<domain::search::DbCatalogue>(*db)};
  return e;
}

Result<domain::search::RowSet, std::string> exclude_pending(Evaluation& e, domain::search::RowSet rows) {
  const auto deleting = e.pending->snapshot();
  if (deleting.empty()) return rows;
  OI_TRY_ASSIGN(lease, e.index->read_lease());
  for (auto id : deleting) {
    OI_TRY_ASSIGN(library_rows, e.index->library_rows(*lease, id));
    rows -= library_rows;
  }
  return rows;
}

}  // namespace orvane::commands::collections
