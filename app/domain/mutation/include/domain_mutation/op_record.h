#pragma once
// One journalled change (OpRecord, fourteen kinds) and the records nested in
// it: tag and rating changes, collection member snapshots, tombstones of
// deleted nodes and library-set snapshots. Its JSON text is what undo.db
// keeps; the writer lays it out exactly one way and the reader accepts only
// well-formed records (a record is read whole or not at all).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "database/errors.h"
#include "domain_collections/node_delete.h"
#include "domain_tags/tag_attachments.h"

namespace orvane::domain::mutation {

using tags::TagChange;

struct RatingChange {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  std::uint8_t old_rating = 0;
  std::uint8_t new_rating = 0;
  bool operator==(const RatingChange&) const = default;
};

struct CollectionItemSnapshot {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  std::int64_t position = 0;
  std::int64_t added_at = 0;
  bool operator==(const CollectionItemSnapshot&) const = default;
};

using collections::RenamedChild;
using collections::TagTombstone;

struct CollectionTombstone {
  std::string uuid;
  std::string kind;  // "collection" or "smart"
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> parent_folder_uuid;
  std::int64_t sort_order = 0;
  std::optional<std::string> sort_key;
  std::optional<std::string> sort_direction;
  std::optional<std::string> query;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool locked = false;
  std::vector<CollectionItemSnapshot> items;
  // The collection's id at deletion (none in a tombstone written before it
  // was kept): the restore gives it back, so references by id reach it again.
  std::optional<std::int64_t> id;
  bool operator==(const CollectionTombstone&) const = default;
};

// A collection folder's own row.
struct FolderRow {
  std::string uuid;
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> parent_folder_uuid;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  bool operator==(const FolderRow&) const = default;
};

struct CollectionFolderTombstone {
  FolderRow folder;
  std::vector<std::string> child_folder_uuids;
  std::vector<std::string> child_collection_uuids;
  std::vector<RenamedChild> renamed;
  // The folder's id at deletion (none in a tombstone written before it was
  // kept): the restore gives it back, as a collection's.
  std::optional<std::int64_t> id;
  bool operator==(const CollectionFolderTombstone&) const = default;
};

struct OrganizingFolderTombstone {
  std::string uuid;
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> parent_folder_uuid;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::vector<std::string> child_folder_uuids;
  std::vector<std::string> child_library_uuids;
  std::vector<RenamedChild> renamed;
  std::optional<std::int64_t> id;  // as a collection folder's
  bool operator==(const OrganizingFolderTombstone&) const = default;
};

using NodeTombstone =
    std::variant<CollectionTombstone, CollectionFolderTombstone, OrganizingFolderTombstone, TagTombstone>;

struct LibrarySetSnap {
  std::string uuid;
  std::string name;
  std::int64_t sort_order = 0;
  std::vector<std::string> members;
  bool active = false;
  // The set's id where it had one (none in a record written before it was
  // kept, and for a set still to be made): a restore gives it back while it
  // is free, so references by id reach the set again.
  std::optional<std::int64_t> id = std::nullopt;
  bool operator==(const LibrarySetSnap&) const = default;
};

// (uuid, sort_order before, sort_order after)
using OrderChange = std::tuple<std::string, std::int64_t, std::int64_t>;
// (library id, file id, position)
using ItemPlace = std::tuple<std::uint32_t, std::int64_t, std::int64_t>;
// (table, uuid, sort_order before, sort_order after)
using SiblingRow = std::tuple<std::string, std::string, std::int64_t, std::int64_t>;

struct TagChanges {
  std::vector<TagChange> changes;
  bool operator==(const TagChanges&) const = default;
};
struct Ratings {
  std::vector<RatingChange> changes;
  bool operator==(const Ratings&) const = default;
};
struct CollectionAdd {
  std::uint32_t collection_id = 0;
  std::string collection_uuid;
  std::vector<CollectionItemSnapshot> items;
  bool operator==(const CollectionAdd&) const = default;
};
struct CollectionRemove {
  std::uint32_t collection_id = 0;
  std::string collection_uuid;
  std::vector<CollectionItemSnapshot> items;
  bool operator==(const CollectionRemove&) const = default;
};
struct SmartQueryUpdate {
  std::string list_uuid;
  std::string old_query;
  std::string new_query;
  bool operator==(const SmartQueryUpdate&) const = default;
};
struct WatchSet {
  std::string library_uuid;
  bool old_enabled = false;
  bool new_enabled = false;
  bool operator==(const WatchSet&) const = default;
};
struct NodeDelete {
  NodeTombstone tombstone;
  bool operator==(const NodeDelete&) const = default;
};
struct NodeMove {
  std::string kind;
  std::uint32_t id = 0;
  std::string uuid;
  std::optional<std::string> old_parent_uuid;
  std::uint32_t old_index = 0;
  std::optional<std::string> new_parent_uuid;
  std::uint32_t new_index = 0;
  bool operator==(const NodeMove&) const = default;
};
struct NodeRename {
  std::string kind;
  std::uint32_t id = 0;
  std::string uuid;
  std::string old_name;
  std::string new_name;
  bool operator==(const NodeRename&) const = default;
};
struct NodeCreate {
  std::string kind;
  std::string uuid;
  std::string name;
  std::optional<std::string> parent_uuid;
  std::optional<std::string> query;
  std::optional<std::uint32_t> id;
  bool operator==(const NodeCreate&) const = default;
};
struct ItemOrder {
  std::string collection_uuid;
  std::vector<ItemPlace> old_order;
  std::vector<ItemPlace> new_order;
  std::string old_hash;
  std::string new_hash;
  bool operator==(const ItemOrder&) const = default;
};
struct ChildrenOrder {
  std::optional<std::string> parent_uuid;
  std::vector<OrderChange> folders;
  std::vector<OrderChange> collections;
  bool operator==(const ChildrenOrder&) const = default;
};
struct SiblingOrder {
  std::string tree;
  std::optional<std::string> parent_uuid;
  std::vector<SiblingRow> rows;
  bool operator==(const SiblingOrder&) const = default;
};
struct LibrarySet {
  std::optional<LibrarySetSnap> before;
  std::optional<LibrarySetSnap> after;
  std::vector<OrderChange> orders;
  bool operator==(const LibrarySet&) const = default;
};

using OpRecord = std::variant<TagChanges, Ratings, CollectionAdd, CollectionRemove, SmartQueryUpdate,
                              WatchSet, NodeDelete, NodeMove, NodeRename, NodeCreate, ItemOrder,
                              ChildrenOrder, SiblingOrder, LibrarySet>;

// The compact JSON text. Errors: Other "journal payload の直列化に失敗: {}"
// (a text that is not valid UTF-8, for instance).
[[nodiscard]] Result<std::string, infra::database::DbError> op_record_to_json(const OpRecord& record);
// The record, or why the text is not one.
[[nodiscard]] Result<OpRecord, std::string> op_record_from_json(std::string_view text);

// 64-bit FNV-1a of "lib:file,lib:file,..." as 16 lower-case hex digits.
std::string item_order_hash(const std::vector<std::pair<std::uint32_t, std::int64_t>>& keys);

// False only for an entry record with no entries: a change of such records
// changed nothing, and makes no undo step.
bool changes_something(const OpRecord& record);

}  // namespace orvane::domain::mutation
