#pragma once
// The similarity index as the command line's queries read it.
#include <memory>

#include "cli_queries/similarity_source.h"
#include "database/db.h"
#include "domain_scratch/scratch_store.h"
#include "domain_similarity/similarity_state.h"

namespace orvane::cli {

// `scratch`, when the program has one, answers for scratch:#<n> seeds.
std::shared_ptr<queries::SimilaritySource> program_similarity_source(
    std::shared_ptr<infra::database::Db> db, std::shared_ptr<domain::similarity::SimilarityState> state,
    std::shared_ptr<domain::scratch::ScratchStore> scratch);

}  // namespace orvane::cli
