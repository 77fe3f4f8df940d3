#pragma once
// Reading the trees for the tree verbs: one statement at a time on the core
// connection, every failure the internal tree error (logged). Table and
// column names come only from the mutation engine's fixed kind map.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_tree/tree_rules.h"
#include "database/db.h"
#include "domain_collections/member_order.h"

namespace orvane::cli::tree {

using infra::database::Db;

// The children of `kind` ("tag", "collection", "library", "collection_folder",
// "organizing_folder") under `parent` (none: top level), by sort order, then name.
Result<std::vector<SiblingRow>, CmdError> list_children(Db& db, std::string_view kind,
                                                        std::optional<std::uint32_t> parent);
// The parent's id; none at the top level or when no row has the id.
Result<std::optional<std::uint32_t>, CmdError> parent_id_of(Db& db, std::string_view kind, std::uint32_t id);
// The uuid ("" when null) of the row `id` of the parent table of `kind`; none when no row.
Result<std::optional<std::string>, CmdError> parent_uuid_of(Db& db, std::string_view kind, std::uint32_t parent_id);
Result<std::optional<std::string>, CmdError> tag_name_by_uuid(Db& db, std::string_view uuid);
// How many direct children a sort of `parent_uuid` (none: top level) covers in
// the "collection", "library" or "tag" tree: folders and items together.
Result<std::uint32_t, CmdError> count_children_to_sort(Db& db, std::string_view tree,
                                                       const std::optional<std::string>& parent_uuid);

// The row id of the node of `kind` ("library_set" included) with this uuid.
Result<std::optional<std::uint32_t>, CmdError> node_id_by_uuid(Db& db, std::string_view kind, std::string_view uuid);

// The members (library id, file id) of collection `list_id` in display
// order: position, then time added, then file id.
Result<std::vector<domain::collections::MemberKey>, CmdError> collection_member_keys(Db& db, std::uint32_t list_id);

}  // namespace orvane::cli::tree
