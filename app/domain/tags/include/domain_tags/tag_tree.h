#pragma once
// Structural edits of the tag tree in core.db that keep three rules together:
// sibling names differ ignoring case (a clash gets a " (n)" suffix), sibling
// positions run 0, 1, 2 ... without gaps, and no tag becomes its own ancestor.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::domain::tags {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;

// (child tag id, the name it had to take).
using TagRename = std::pair<std::int64_t, std::string>;
using ParentTag = std::optional<std::int64_t>;

struct TagMoveResult {
  std::string name;
  bool name_changed = false;
};

// Deletes one tag; its children move up to its parent, after the parent's
// other children, renamed where their name clashes there, and smart rules
// stop naming it (same transaction), its attachments removed from every
// library under delete_tags_with_links. Errors: Other "tag が存在しません: {}",
// or the database error (the tree is unchanged). Blocks.
[[nodiscard]] Result<std::vector<TagRename>, DbError> remove_tag_keep_children(Db& db,
                                                                              std::int64_t tag_id);

// The rows of that deletion, inside the caller's core transaction (the
// attachments are left to `delete_tags_with_links` around it); none
// when no tag has the id.
[[nodiscard]] Result<std::optional<std::vector<TagRename>>, DbError> remove_tag_rows(Connection& core,
                                                                                    std::int64_t tag_id);

// Steps of a deletion, inside the caller's core transaction: move the tag's
// children to `parent` and delete the tag, then close the gaps under `parent`.
[[nodiscard]] Result<std::vector<TagRename>, DbError> move_children_up(Connection& core,
                                                                      std::int64_t tag_id,
                                                                      ParentTag parent);
[[nodiscard]] Result<void, DbError> renumber_tag_siblings(Connection& core, ParentTag parent);

// Runs `remove_rows` (a deletion of tags in core.db in a transaction of its
// own, answering the ids it deleted) while every library's catalogue is held
// for writing, then removes those tags' links in each catalogue before any
// lets go: a catalogue another program holds past the wait refuses the whole
// deletion with its busy error before anything is deleted, so no link is left
// pointing at a deleted tag. A library that cannot be opened is logged and
// left out. Errors: `remove_rows`'s, the busy error, the library list's.
[[nodiscard]] Result<void, DbError> delete_tags_with_links(
    Db& db, const std::function<Result<std::vector<std::int64_t>, DbError>()>& remove_rows);

// The rule of tag names, one for every face: siblings may not share a
// name_key (base/unicode.h: letter case, white space at the ends and the way
// an accent is written aside).
// The name tag `tag_id` must take under `parent` so that it clashes with no
// other child there, a tag on its way out included while its row is there.
[[nodiscard]] Result<std::string, DbError> unique_tag_sibling_name(Connection& core, ParentTag parent,
                                                                  std::int64_t tag_id, std::string_view wanted);
// The same for a tag that comes to the top level because its parent went (a
// deletion, a restore whose parent is gone): "UCS" in any letter case is
// taken there too, since the top-level UCS is the UCS tree itself.
[[nodiscard]] Result<std::string, DbError> unique_tag_name_moving_up(Connection& core, ParentTag parent,
                                                                    std::int64_t tag_id, std::string_view wanted);

// Moves a tag under `new_parent` (none: top level) at `position` (past the end:
// last), renaming it where its name clashes there. Errors: Other
// "tag が存在しません: {}", Rejected Cycle (into itself or a descendant), Other
// "tag ancestry too deep (cycle?)" for a damaged tree, the database error.
[[nodiscard]] Result<TagMoveResult, DbError> move_tag_node(Db& db, std::int64_t tag_id,
                                                          ParentTag new_parent,
                                                          std::uint32_t position);

}  // namespace orvane::domain::tags
