#pragma once
// The bodies of the commands that recolour, reorder, move or clear tags, and
// the reload of the live index's tag definitions they end with.
#include "command_support.h"
#include "database/db.h"
#include "search_index/state.h"

namespace orvane::commands::tags {

Reply set_tag_color(const CommandContext& ctx);
Reply sort_tag_children(const CommandContext& ctx);
Reply move_tag(const CommandContext& ctx);
Reply clear_all_tags(const CommandContext& ctx);

// Reloads the tag tree (names, parents, order, colours) into the live index,
// keeping which rows carry which tags. The caller holds the rebuild lock.
// Errors: the database error's text, "rebuild guard poisoned (read): {}",
// "internal lock poisoned: {}".
[[nodiscard]] Result<void, std::string> refresh_index_tag_definitions(infra::database::Db& db,
                                                                     search_index::SearchIndexState& index);

}  // namespace orvane::commands::tags
