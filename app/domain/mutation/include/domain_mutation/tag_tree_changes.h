#pragma once
// The assistant's tag-tree changes (rename, move, delete), each one journalled
// change that becomes the undo step, with the live index following.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

// Drops the tag from the live index and reloads the definitions (its children
// moved up and may have been renamed).
[[nodiscard]] Result<void, MutError> delete_tags_in_index(search_index::SearchIndexState& index, std::uint32_t id,
                                                          Db& db);

struct TagChangeContext {
  Db& db;
  search_index::SearchIndexState& index;
  UndoHistory& history;
  // Whether the assistant may name this tag in a reply (its own tag, or one of
  // the UCS tree); other tags are the user's and are never revealed.
  std::function<bool(std::uint32_t tag_id)> may_reveal;
};

[[nodiscard]] Result<void, MutError> rename_tag_journaled(TagChangeContext& ctx, std::uint32_t tag_id,
                                                          std::string new_name);
[[nodiscard]] Result<void, MutError> move_tag_journaled(TagChangeContext& ctx, std::uint32_t tag_id,
                                                        std::optional<std::uint32_t> new_parent, std::uint32_t position);
// Deleting a tag the assistant did not create needs the user's confirmation
// (`confirmed`, from the confirm token), like every other deletion.
[[nodiscard]] Result<void, MutError> delete_tag_journaled(TagChangeContext& ctx, std::uint32_t tag_id, bool own,
                                                          bool confirmed);

}  // namespace orvane::domain::mutation
