#pragma once
// Wiring of the similarity commands into the program.
#include "dispatcher/dispatcher.h"
#include "shell/state_registry.h"

namespace orvane::commands::similarity {

// The analysis governor's state and the playback activity it reads, the
// semantic search's model state (nothing loaded), and the
// similarity index state, rooted at "similarity" in the data folder (the
// parent of the registered Db's folder). Call once in set-up, after the Db is registered; without a
// Db nothing is registered and the commands reject as "state not managed".
void manage_similarity_states(shell::StateRegistry& registry);

// search_similar, search_semantic, similar_facets_for_keys and
// list_pending_analysis, list_analysis_records. Bodies read Db, SearchIndexState, PendingDeletions,
// SimilarityState and SemanticState from the registry.
void register_similarity_commands(commands::Dispatcher& dispatcher);

}  // namespace orvane::commands::similarity
