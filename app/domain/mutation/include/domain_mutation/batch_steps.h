#pragma once
// The steps of one all-or-nothing batch of sound changes (the assistant's
// batch tool): tags, ratings and collection members. Each journals its record
// under its number, applies it, and takes it back when a later step fails.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "domain_mutation/batch_run.h"
#include "domain_mutation/collection_items.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/sound_changes.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

// Explicit sounds, or every member of a collection (by id) in display order.
using StepTargets = std::variant<std::vector<SoundTarget>, std::uint32_t>;

// The members at 1-based display positions. Errors: OutOfRange.
[[nodiscard]] Result<std::vector<ItemKey>, MutError> check_position_in_range(const std::vector<ItemKey>& members,
                                                                             const std::vector<std::uint32_t>& positions);

struct BatchContext {
  Db& db;
  JournalSession& session;
  search_index::SearchIndexState& index;
};

// `target_files`, when given, is set when the step runs to the number of
// sounds (or positions) it acted on, read by the caller's reply.
std::unique_ptr<BatchStep> tag_changes_step(BatchContext context, std::uint32_t seq, StepTargets targets,
                                            std::vector<std::uint32_t> tag_ids, TagLineage lineage, bool attach,
                                            std::uint32_t* target_files = nullptr);
// A library whose old ratings cannot be read fails the step: undo could never
// give them back.
std::unique_ptr<BatchStep> ratings_step(BatchContext context, std::uint32_t seq, StepTargets targets,
                                        std::uint8_t rating, std::uint32_t* target_files = nullptr);
// The whole add is refused when the 20000-member cap would cut keys off.
std::unique_ptr<BatchStep> collection_add_step(BatchContext context, std::uint32_t seq, std::uint32_t collection_id,
                                               std::string collection_uuid, std::vector<ItemKey> items,
                                               std::uint32_t* target_files = nullptr);
std::unique_ptr<BatchStep> collection_remove_step(BatchContext context, std::uint32_t seq, std::uint32_t collection_id,
                                                  std::string collection_uuid, std::vector<std::uint32_t> positions,
                                                  std::uint32_t* target_files = nullptr);

}  // namespace orvane::domain::mutation
