#pragma once
// search_similar and similar_facets_for_keys over the live search index, the
// catalogue and the similarity index. Both only read; replies are JSON text.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "commands_similarity/similar_request.h"
#include "database/db.h"
#include "domain_similarity/seed_search.h"
#include "domain_similarity/similarity_state.h"
#include "search_index/state.h"

namespace orvane::commands::similarity {

struct SimilarityCommandDeps {
  infra::database::Db* db = nullptr;
  search_index::SearchIndexState* index = nullptr;
  domain::similarity::SimilarityState* similarity = nullptr;
  domain::similarity::ScratchSeeds* scratch = nullptr;  // none: scratch seeds are missing
  // Libraries being deleted: never candidates.
  std::function<std::vector<std::uint32_t>()> pending_deletions;
};

// The sounds most like the seed, best first, within the scope, the format
// filters and the active library set: {files, perf, indexGeneration,
// similarScores (one per file, in order) [, similarFacets]}. Rejections:
// "SIMILAR_SEED_MISSING", "SIMILAR_SEED_NOT_READY", the library-set text, the
// index's lock texts, database error texts. Blocks.
Result<std::string, std::string> run_search_similar(const SimilarSearchRequest& request,
                                                    SimilarityCommandDeps& deps);

// {libraryHits, dirHits, tagHits, indexGeneration}: libraries and folders
// counted over the first list, tags over the second (once when equal), keys
// outside the active library set left out. Blocks.
Result<std::string, std::string> run_similar_facets_for_keys(const std::vector<FacetKey>& library_keys,
                                                             const std::vector<FacetKey>& tag_keys,
                                                             SimilarityCommandDeps& deps);

}  // namespace orvane::commands::similarity
