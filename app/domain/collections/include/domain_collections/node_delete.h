#pragma once
// Tombstones of deleted tree nodes: what a deletion captures so that undo can
// put the node back later (even after a restart), and the restores. A
// deletion never deletes children: they move up, numbered where their name
// clashed, and the tombstone remembers both, so a restore moves them back and
// gives the old names back.
#include <cstdint>
#include <optional>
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

// (child uuid, the name to give back, the numbered name it was given).
struct RenamedChild {
  std::string uuid;
  std::string old_name;
  std::string numbered_name;
  bool operator==(const RenamedChild&) const = default;
};

struct TagTombstone {
  std::string uuid;
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> parent_uuid;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::vector<std::string> child_tag_uuids;
  // (library uuid, encoded file ids) for each library where the tag was attached.
  std::vector<std::pair<std::string, std::string>> attachments;
  std::vector<RenamedChild> renamed;
  // The tag's id at deletion (none in a tombstone written before it was
  // kept): the restore gives it back, so rules that name it find it again.
  std::optional<std::int64_t> id;
  // The smart collections (by uuid) whose rules a deletion from before took it
  // out of (deletions now leave rules as stored): the restore puts it back.
  std::vector<std::string> narrowed_rules;
  bool operator==(const TagTombstone&) const = default;
};

// An organizing folder or a collection folder.
struct FolderTombstone {
  std::string uuid;
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> parent_folder_uuid;
  std::int64_t sort_order = 0;
  std::int64_t created_at = 0;
  std::vector<std::string> child_folder_uuids;
  std::vector<std::string> child_item_uuids;  // libraries, or collections
  std::vector<RenamedChild> renamed;
  // The folder's id at deletion (none in a tombstone written before it was
  // kept): the restore gives it back, so rules and references by id reach it.
  std::optional<std::int64_t> id;
  bool operator==(const FolderTombstone&) const = default;
};

enum class FolderTree { Organizing, Collection };

// Ascending file ids as hexadecimal varint deltas ("0501a602" for 5, 6, 300).
std::string pack_file_ids(const std::vector<std::uint32_t>& ascending_ids);
// The reverse; stops at the first pair that is not two hex digits, ignores an
// odd last character and an unfinished number.
std::vector<std::uint32_t> unpack_file_ids(std::string_view text);

// The tag with this id and uuid, its direct children and its attachments in
// every library (a library that cannot be read is logged and left out).
// Nothing when no tag has both. Errors: the database error.
[[nodiscard]] Result<std::optional<TagTombstone>, DbError> capture_tag_tombstone(
    Db& db, std::int64_t tag_id, std::string_view uuid);

struct RestoredTag {
  std::uint32_t new_tag_id = 0;
  std::string name;  // the name it came back with (numbered on a clash)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reattached;  // (library id, file id)
};

// Puts a deleted tag back (at the top level when its parent is gone), with its
// children and attachments; siblings are renumbered. It takes its old id when
// no tag holds that id; otherwise it gets a new one and the smart collection
// rules that named the old id are made to name the new. Nothing when a tag
// with the uuid exists already (nothing changed).
[[nodiscard]] Result<std::optional<RestoredTag>, DbError> restore_tag_tombstone(
    Db& db, const TagTombstone& tombstone);

// Puts a deleted folder back with its children, under its old id when no
// folder holds it; its name is made unique among its sibling folders and the
// orders renumbered. Returns the name it came
// back with, or nothing when a folder with the uuid exists already.
[[nodiscard]] Result<std::optional<std::string>, DbError> restore_folder_tombstone(
    Db& db, FolderTree tree, const FolderTombstone& tombstone);

// Gives numbered children under `parent_id` their old names back where no
// sibling holds that name now; passes repeat while they make progress.
[[nodiscard]] Result<void, DbError> restore_renamed_children(
    Connection& core, std::string_view table, std::string_view parent_column,
    std::string_view name_column, std::int64_t parent_id, const std::vector<RenamedChild>& renamed);

// Small look-ups shared with the mutation engine's own tombstones.
[[nodiscard]] Result<std::optional<std::string>, DbError> node_uuid_by_id(
    Connection& core, std::string_view table, std::optional<std::int64_t> id);
[[nodiscard]] Result<bool, DbError> collection_name_exists(Connection& core, std::string_view name);

}  // namespace orvane::domain::collections
