#pragma once
// The organizing folders of the library tree: plain nested folders of the
// core database that hold libraries and further folders. Positions count per
// kind under one parent (folders 0, 1, ... and libraries 0, 1, ...).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::library {

using ParentId = std::optional<std::uint32_t>;  // none: the top level

// Every folder as {"id", "name", "parentFolderId", "color", "sortOrder"}, by
// position then name.
Result<json::Json, std::string> get_organizing_tree(infra::database::Db& db);

// A folder placed after its parent's folders; the name is kept as given.
Result<std::uint32_t, std::string> create_organizing_folder(infra::database::Db& db, const std::string& name,
                                                            ParentId parent);

// The colour must pass check_color (library_settings.h).
Result<void, std::string> set_organizing_folder_color(infra::database::Db& db, std::uint32_t id,
                                                      const std::optional<std::string>& color);

// Moves a folder or a library under `parent` at `index` (past the end: last).
// A folder whose name is taken there (ASCII case ignored) gets a " (n)"
// suffix; returns the new name then. Errors: the cycle refusals, database texts.
Result<std::optional<std::string>, std::string> move_tree_node(infra::database::Db& db, bool folder,
                                                               std::uint32_t id, ParentId parent,
                                                               std::uint32_t index);

// Folders, then libraries, of one parent numbered by natural name order.
Result<void, std::string> sort_organizing_folder_children(infra::database::Db& db, ParentId parent);

// Deletes the folder and lifts its children one level; returns the child
// folders renamed on the way (id, new name).
Result<std::vector<std::pair<std::uint32_t, std::string>>, std::string> delete_organizing_folder(
    infra::database::Db& db, std::uint32_t id);

}  // namespace orvane::domain::library
