#pragma once
// Write-backs of journalled tree changes (names and sibling orders) for undo,
// redo, compensation and the start-up recovery. Like every restore primitive
// they write only while the tree still shows what the reversed step left.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

// The table and name column of a node kind word ("tag", "library",
// "collection", "organizing_folder", "collection_folder"); none otherwise.
struct NodeTable {
  std::string_view table;
  std::string_view name_column;
};
std::optional<NodeTable> kind_table_and_name_column(std::string_view kind);

// The node's name, when a row still has both this id and this uuid (an id
// reused by another node gives none, as does an unknown kind). A node that
// never had a uuid (an old tag, renamed without a journal) matches an empty one.
[[nodiscard]] Result<std::optional<std::string>, infra::database::DbError> node_field_checked(
    infra::database::Db& db, std::string_view kind, std::uint32_t id, const std::string& uuid);

// Writes `target` while the name is still `expected`; true when written.
[[nodiscard]] Result<bool, infra::database::DbError> restore_node_name(infra::database::Db& db, std::string_view kind,
                                                                       std::uint32_t id, const std::string& uuid,
                                                                       const std::string& expected,
                                                                       const std::string& target);

// Moves node (`id`, `uuid`) of `kind` under `target_parent` (top level when
// none) at `target_index`, while it still sits under `expected_parent`. False
// when the node, its expected parent or the target parent is gone.
[[nodiscard]] Result<bool, infra::database::DbError> restore_node_place(
    infra::database::Db& db, std::string_view kind, std::uint32_t id, const std::string& uuid,
    const std::optional<std::string>& expected_parent, const std::optional<std::string>& target_parent,
    std::uint32_t target_index);

// The sort orders of the folders and collections under one collection folder:
// before (`redo` false) or after. `strict` changes only rows still at the
// other value. Rows changed; errors as display texts.
[[nodiscard]] Result<std::uint64_t, std::string> restore_children_order(
    infra::database::Db& db, const std::optional<std::string>& parent_uuid, const std::vector<OrderChange>& folders,
    const std::vector<OrderChange>& collections, bool redo, bool strict);

// The sort orders of one parent's children in the "tag", "library" or
// "collection" tree: before (`undo`) or after. Rows of tables outside the tree
// are left alone.
[[nodiscard]] Result<std::uint64_t, std::string> restore_sibling_order(infra::database::Db& db, std::string_view tree,
                                                                       const std::optional<std::string>& parent_uuid,
                                                                       const std::vector<SiblingRow>& rows, bool undo,
                                                                       bool strict);

}  // namespace orvane::domain::mutation
