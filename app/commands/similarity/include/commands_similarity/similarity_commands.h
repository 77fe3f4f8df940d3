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
#include "domain_similarity/semantic_state.h"
#include "domain_similarity/similarity_state.h"
#include "infra_models/model_files.h"
#include "search_index/state.h"

namespace orvane::commands::similarity {

struct SimilarityCommandDeps {
  infra::database::Db* db = nullptr;
  search_index::SearchIndexState* index = nullptr;
  domain::similarity::SimilarityState* similarity = nullptr;
  domain::similarity::ScratchSeeds* scratch = nullptr;  // none: scratch seeds are missing
  // Libraries being deleted: never candidates.
  std::function<std::vector<std::uint32_t>()> pending_deletions;
  // The text side of search_semantic; none: that command rejects.
  domain::similarity::SemanticState* semantic = nullptr;
  // Where the text-side model files are looked for (each call); none: the
  // running program's folders.
  std::function<infra::models::ModelRoots()> model_roots;
};

// The sounds most like the seed, best first, within the scope, the format
// filters and the active library set: {files (best first), perf,
// indexGeneration [, similarFacets]}. Rejections:
// "SIMILAR_SEED_MISSING", "SIMILAR_SEED_NOT_READY", the other seed texts of
// `seed_embedding` (domain_similarity/seed_search.h), the library-set text, the
// index's lock texts, database error texts. Blocks.
Result<std::string, std::string> run_search_similar(const SimilarSearchRequest& request,
                                                    SimilarityCommandDeps& deps);

inline constexpr std::size_t kSemanticDefaultLimit = 200;
inline constexpr float kSemanticThreshold = 0.3f;

// The sounds that match the description, best first: the query translated to
// English when it is not plain ASCII, embedded by the CLAP text model and
// searched in the similarity index (threshold 0.3, no seed) within the scope,
// format filters and active library set: {files, perf, indexGeneration
// [, similarFacets], translatedQuery (null when the text was
// embedded as given)}. Rejections: "SEMANTIC_MODEL_MISSING" (after the
// translation and the index load), the tokenizer and runtime texts, the
// index's and database's texts. Blocks (model loads and runs): a blocking
// thread only.
Result<std::string, std::string> run_search_semantic(const SemanticSearchRequest& request,
                                                     SimilarityCommandDeps& deps);

// {libraryHits, dirHits, tagHits, indexGeneration}: libraries and folders
// counted over the first list, tags over the second (once when equal), keys
// outside the active library set left out. Blocks.
Result<std::string, std::string> run_similar_facets_for_keys(
    const std::vector<FacetKey>& library_keys, const std::vector<FacetKey>& tag_keys,
    SimilarityCommandDeps& deps);

}  // namespace orvane::commands::similarity
