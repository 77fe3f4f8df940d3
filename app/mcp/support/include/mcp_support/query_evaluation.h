#pragma once
// Evaluating a search query record against the current catalogue and index:
// the library scope within the active set, the index query (terms are
// alternatives), the base handle's sounds, ratings and lengths, UCS values,
// the acoustic exclusion (before the cut, so its count covers every match),
// and the cut to the 5000 lowest rows. The caller holds the index's rebuild
// guard (an IndexAccess) for the whole evaluation and what follows it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_search/search_settings.h"
#include "mcp_support/acoustic_exclusion.h"
#include "mcp_support/search_query.h"
#include "search_index/row_set.h"
#include "search_index/state.h"

namespace orvane::mcp_support {

inline constexpr std::uint32_t kSearchRowCap = 5000;

struct Evaluation {
  std::vector<std::uint32_t> rows;  // ascending
  bool capped = false;
  std::uint32_t excluded = 0;
};

// Tree nodes to index rows, under the caller's hold of the index (a second
// shared hold of the rebuild guard from the same thread).
using ScopeResolver = std::function<Result<search_index::RowSet, std::string>(
    const std::vector<domain::search::QueryScope>& nodes)>;

// What an evaluation reaches beyond the catalogue and the index.
struct EvaluationSources {
  ExclusionSources exclusion;
  ScopeResolver scope;
};

enum class EvalMode {
  Capped,     // a search's result: at most 5000 rows
  Population  // every match, for a top-N choice
};

// The files under an exclusion's tree nodes now, as keys in row order; more
// than 100 is the too-many-seeds failure.
Result<std::vector<FileKey>, std::string> check_exclusion_seeds(search_index::IndexAccess& index,
                                                               const std::vector<domain::search::QueryScope>& nodes,
                                                               const ScopeResolver& resolve);

// Error texts are internal failures (a poisoned lock, a database error).
Result<Evaluation, std::string> evaluate_search_query(infra::database::Db& db, search_index::IndexAccess& index,
                                                      const McpSearchQuery& query,
                                                      const domain::search::HomeScope& home, EvalMode mode,
                                                      const EvaluationSources& sources = {});

// The keys of rows (rows past the end of the columns are skipped), and the rows
// of keys in the keys' order, once per key, keys the index lacks left out.
Result<std::vector<FileKey>, std::string> keys_for_rows(search_index::IndexAccess& index,
                                                        const std::vector<std::uint32_t>& rows);
Result<std::vector<std::uint32_t>, std::string> rows_for_keys(search_index::IndexAccess& index,
                                                              const std::vector<FileKey>& keys);

}  // namespace orvane::mcp_support
