#pragma once
// The rows of the collection tree in core.db: creating collections, smart
// collections and folders at the end of their order, moving them (a folder
// never into itself), moving a deleted folder's children up, and sorting a
// folder's children by name. Every taken-name check folds case with full
// Unicode lower-casing.
//
// A parent holds two orders: its folders, and its lists other than pins and
// system lists. Both run 0, 1, 2 ... after every structural change.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::domain::collections {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
using ParentFolder = std::optional<std::int64_t>;

enum class NodeKind { Collection, Folder };

// (folder id, the name it had to take).
using FolderRename = std::pair<std::int64_t, std::string>;

// Each runs one transaction and returns the new row id (0 when it does not
// fit 32 bits). Collections and smart collections refuse a name any other
// collection already has: Rejected NameTaken "同名のコレクションが既にあります: {}".
// A smart collection's rule is checked first (validate_smart_query_json).
[[nodiscard]] Result<std::uint32_t, DbError> insert_collection_folder_row(Db& db,
                                                                        std::string_view uuid,
                                                                        std::string_view name,
                                                                        ParentFolder parent);
// `members` (library id, file id) go in with the row, in the same
// transaction, in the order given; a repeat is left out but uses up its place.
[[nodiscard]] Result<std::uint32_t, DbError> insert_collection_row(
    Db& db, std::string_view uuid, std::string_view name, ParentFolder parent,
    const std::vector<std::pair<std::uint32_t, std::int64_t>>& members = {});
[[nodiscard]] Result<std::uint32_t, DbError> insert_smart_collection_row(
    Db& db, std::string_view uuid, std::string_view name, ParentFolder parent,
    std::string_view query_json);

// The rule of collection names, one for every face: a name is taken when a
// collection or smart collection anywhere in the tree has the same name_key
// (base/unicode.h: letter case, white space at the ends and the way an
// accent is written aside); pins and system lists do not count.
// The name_key of every collection and smart collection.
[[nodiscard]] Result<std::set<std::string>, DbError> collection_name_keys(Connection& core);
// Fails with NameTaken when a collection or smart collection other than
// `except` bears `name`. Inside the caller's transaction.
[[nodiscard]] Result<void, DbError> collection_name_taken(Connection& core, std::string_view name,
                                                         std::optional<std::int64_t> except);

// Moves a node to `new_parent` at `new_index` (past the end: last). A folder
// is renamed where its name clashes among its new sibling folders; the new
// name is returned. Errors: Rejected Cycle, Other "list folder ancestry too
// deep (cycle?)", the no-row error for an unknown node, the database error.
[[nodiscard]] Result<std::optional<std::string>, DbError> move_collection_tree_node(
    Db& db, NodeKind kind, std::int64_t id, ParentFolder new_parent, std::uint32_t new_index);

// Steps inside the caller's transaction.
[[nodiscard]] Result<void, DbError> renumber_collection_siblings(Connection& core, NodeKind kind,
                                                                ParentFolder parent);
// Moves every child of `source` of the given kind under `target` from
// `first_sort_order` on; folders renamed on the way are appended to `renamed`.
[[nodiscard]] Result<void, DbError> reparent_collection_children(
    Connection& core, NodeKind kind, std::int64_t source, ParentFolder target,
    std::int64_t first_sort_order, std::vector<FolderRename>& renamed);
[[nodiscard]] Result<std::string, DbError> unique_collection_folder_name(
    Connection& core, NodeKind kind, ParentFolder parent, const std::vector<std::int64_t>& exclude,
    std::string_view wanted);

enum class OrganizingKind { Folder, Library };
[[nodiscard]] Result<void, DbError> sort_organizing_siblings_by_name(Connection& core,
                                                                    OrganizingKind kind,
                                                                    ParentFolder parent);

// A new random version-4 uuid, lower-case and hyphenated, for a tree node.
std::string new_node_uuid();

// The check a smart collection's rule passes before it is stored: within the
// bounds of a rule (smart_rule_too_large's refusal), a JSON object whose
// `version` is 1 or 2 and whose `query` is a string.
[[nodiscard]] Result<void, DbError> validate_smart_query_json(std::string_view text);

}  // namespace orvane::domain::collections
