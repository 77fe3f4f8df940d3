#pragma once
// Smart collection rules and restored tags. A deletion leaves the rules that
// name the tag as stored (they select nothing and say why until the tag comes
// back); a restore under another id, or of a tag a deletion from before took
// out of a rule, writes the rule to name it again.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::domain::tags {

// The names of the smart collections whose rules name any of `tag_ids`: a
// deletion of those tags leaves each selecting nothing (with its warning)
// until the deletion is undone. A failed read gives none.
std::vector<std::string> smart_collections_naming_tags(infra::database::Db& db, const std::vector<std::int64_t>& tag_ids);

// The same for library folders (`scopeFolderIds`), whose deletion leaves
// such a rule naming a folder that is gone.
std::vector<std::string> smart_collections_naming_library_folders(infra::database::Db& db,
                                                                  const std::vector<std::int64_t>& folder_ids);

// "collection:<name> names this tag: once it is deleted the smart collection
// selects nothing until the deletion is undone", for a deletion's preview.
std::string tag_deletion_smart_warning(const std::string& collection);
// The same words of a library folder ("names this folder: …").
std::string folder_deletion_smart_warning(const std::string& collection);

// The rule text with `id` added to its "tagIds" (a restored tag that its
// deletion took out); unchanged when it names it already, has no tag list or
// is not JSON.
std::string rule_with_tag(const std::string& rule, std::int64_t id);

// The rule text with `from` in its "tagIds" replaced by `to` (a deleted tag
// that came back under another id), `to` kept once; unchanged when it does
// not name `from` or is not JSON.
std::string rule_with_tag_renumbered(const std::string& rule, std::int64_t from, std::int64_t to);

// Rewrites every smart collection's rule that way, inside the caller's core
// transaction (the one that restores the tag). Errors: the database error.
[[nodiscard]] Result<void, infra::database::DbError> renumber_tag_in_smart_rules(
    infra::database::Connection& core, std::int64_t from, std::int64_t to);

}  // namespace orvane::domain::tags
