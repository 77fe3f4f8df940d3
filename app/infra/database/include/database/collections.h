#pragma once
// The collection tree and the organizing folders of core.db: flat folder
// readers, renames and creations with their name rules, lookups by uuid, and
// the tree rows the operation index numbers.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"
#include "database/tags.h"

namespace orvane::infra::database {

struct CollectionFolderRow {
  std::uint32_t id = 0;
  std::string uuid;  // empty for a folder without one
  std::string name;
  std::optional<std::uint32_t> parent_folder_id;
  std::optional<std::string> color;
  std::uint32_t sort_order = 0;
};

// Every collection folder, by sort order over the whole table, then name
// (byte order). Errors: Sqlite.
[[nodiscard]] Result<std::vector<CollectionFolderRow>, DbError> load_collection_folders(Db& db);
// Every organizing folder, same order; parent_id holds parent_folder_id.
[[nodiscard]] Result<std::vector<TagTreeRow>, DbError> load_organizing_folders(Db& db);

// A name the user chose, made unique against `taken_keys` (the name_key of
// each name taken, base/unicode.h): unchanged when free, else "stem (n)" for
// the first free n, counting from 1 again whatever number the name carried.
// Pure; never fails.
std::string unique_name(const std::set<std::string>& taken_keys, std::string_view requested);
// `name` without its trailing " (digits)" suffixes (and the spaces before
// each), so numbered names do not pile up suffixes. "A (x)", "A(2)", "A ()"
// and "(2)" are left as they are. A view into `name`.
std::string_view strip_number_suffix(std::string_view name);

// Creates a collection (`is_list`) or collection folder with `uuid` at the end
// of its siblings under `parent`, its name made unique. Returns the stored
// name; on failure the DbError's display text and nothing remains.
[[nodiscard]] Result<std::string, std::string> create_list_or_folder(
    Db& db, bool is_list, std::string_view uuid, std::string_view requested_name,
    std::optional<std::uint32_t> parent);

// The live collection or smart collection bearing `uuid`; pins, system lists
// and archived rows are not found. Errors: the DbError's display text.
[[nodiscard]] Result<std::optional<std::uint32_t>, std::string> list_id_by_uuid(Db& db,
                                                                                std::string_view uuid);

// The sort order after the last folder under `parent`.
[[nodiscard]] Result<std::int64_t, SqliteError> next_folder_sort_order(
    Connection& conn, std::optional<std::uint32_t> parent);

// ---- operation index rows --------------------------------------------------

struct TreeNodeRow {
  std::uint32_t id = 0;
  std::string uuid;
  std::string name;
  std::optional<std::uint32_t> parent_id;
  std::int64_t sort_order = 0;
};

struct OpIndexEntry {
  std::string key;    // "tag#<uuid>", "lfolder#<uuid>", "list#<uuid>", ...
  std::string alias;  // "tag:<id>", "folder:<id>", "list:<id>", ...
  std::vector<std::pair<std::string, std::string>> descendants;
};

// The rows of one tree grouped under their parents once, each group in
// sibling order (sort order, name bytes, id): a walk of the whole tree looks
// each level up instead of going through every row again for it.
class ChildRows {
 public:
  explicit ChildRows(const std::vector<TreeNodeRow>& rows);  // the rows must outlive it
  // The rows under `parent` (none: those without parent).
  const std::vector<const TreeNodeRow*>& under(std::optional<std::uint32_t> parent) const;

 private:
  std::vector<const TreeNodeRow*> roots_;
  std::unordered_map<std::uint32_t, std::vector<const TreeNodeRow*>> by_parent_;
};
ChildRows child_rows(const std::vector<TreeNodeRow>& rows);

// One entry per root tag, carrying its whole subtree depth first.
[[nodiscard]] Result<std::vector<OpIndexEntry>, std::string> load_tag_rows(Db& db);
// Collection folders and live collections in tree order (sub-folders first).
[[nodiscard]] Result<std::vector<OpIndexEntry>, std::string> load_collection_tree_rows(Db& db);

// How the operation index lays out the library tree (organizing folders and
// libraries); provided by the operation index itself.
using OpIndexFolderEntries = std::function<void(Db&, std::optional<std::uint32_t> parent,
                                                const std::vector<TreeNodeRow>& folders,
                                                const std::vector<TreeNodeRow>& libraries,
                                                std::vector<OpIndexEntry>& out)>;
[[nodiscard]] Result<std::vector<OpIndexEntry>, std::string> load_organizing_tree_rows(
    Db& db, const OpIndexFolderEntries& folder_entries);

}  // namespace orvane::infra::database
