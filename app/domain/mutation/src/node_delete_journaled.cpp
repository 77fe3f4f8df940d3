#include <fmt/format.h>

#include "base/logging.h"
#include "base/result.h"
#include "domain_collections/node_delete.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tag_tree_changes.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kNodeLog = "orvane::domain::mutation::node";
constexpr std::string_view kFailedToDelete = "failed to delete";

std::optional<std::uint32_t> tag_id_of(Db& database, const std::string& uuid) {
  auto id = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM tags WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::uint32_t>();
    ORVANE_TRY_ASSIGN(auto found, stmt.get_u32(0));
    return std::optional<std::uint32_t>(found);
  });
  return id ? *id : std::nullopt;  // unknown: the live index is left to the next reload
}

// Deletes the node and notes in the snapshot which children the deletion
// renamed. True when a node was deleted.
Result<bool, DbError> delete_and_record(Db& database, NodeTombstone& snapshot) {
  if (auto* tag = std::get_if<TagTombstone>(&snapshot)) {
    ORVANE_TRY_ASSIGN(auto gone, delete_tag_by_uuid(database, tag->uuid));
    if (!gone) return false;
    tag->renamed = std::move(gone->renamed);
    return true;
  }
  ORVANE_TRY_ASSIGN(auto renamed, delete_node_by_tombstone(database, snapshot));
  if (!renamed) return false;
  if (auto* f = std::get_if<CollectionFolderTombstone>(&snapshot)) f->renamed = std::move(*renamed);
  if (auto* f = std::get_if<OrganizingFolderTombstone>(&snapshot)) f->renamed = std::move(*renamed);
  return true;
}

}  // namespace

Result<void, std::string> undo_node_deletion_now(Db& database, search_index::SearchIndexState& index,
                                                 const NodeTombstone& snapshot) {
  if (const auto* tag = std::get_if<TagTombstone>(&snapshot)) {
    auto restored = collections::restore_tag_tombstone(database, *tag);
    if (!restored) return unexpected(restored.error().display());
    if (!*restored) return {};
    if (auto refreshed = refresh_index_tag_definitions(database, index); !refreshed) return refreshed;
    std::vector<TagChange> attached;
    for (const auto& [library, file] : (*restored)->reattached) {
      attached.push_back({static_cast<std::int32_t>(library), file, static_cast<std::int32_t>((*restored)->new_tag_id),
                          true, std::nullopt});
    }
    if (auto indexed = apply_tag_changes_to_index(index, attached, false); !indexed) {
      return unexpected(std::string(indexed.error().message));
    }
    return {};
  }
  auto restored = restore_node_tombstone(database, snapshot);
  if (!restored) return unexpected(restored.error().display());
  return {};  // false: the uuid exists again, which is what undo wants
}

Result<bool, MutError> delete_node_with_snapshot(Db& database, search_index::SearchIndexState& index,
                                                 UndoHistory& history, NodeTombstone snapshot, std::size_t cap_bytes) {
  NodeDelete record{std::move(snapshot)};
  // The text is what the journal would keep: measured once, before any write.
  auto text = op_record_to_json(OpRecord{record});
  if (!text) return unexpected(mut_internal_error(kFailedToDelete, text.error()));
  if (text->size() > cap_bytes) {
    return unexpected(MutError{MutErrorKind::TooMany,
                               "the deletion snapshot exceeds the undo safety cap; delete this item in the app instead",
                               std::nullopt});
  }
  text->clear();
  text->shrink_to_fit();
  auto session = begin_single_mutation(database, OpRecord{record});
  ORVANE_TRY(session);
  std::optional<std::uint32_t> tag_id;
  if (const auto* tag = std::get_if<TagTombstone>(&record.tombstone)) tag_id = tag_id_of(database, tag->uuid);

  auto deleted = delete_and_record(database, record.tombstone);
  if (!deleted) {
    clear_journal_after_failure(database, *session);
    logging::record(logging::Level::Warn, kNodeLog, "変更系: 削除の適用に失敗", {{"error", deleted.error().display()}});
    return unexpected(mut_internal_error(kFailedToDelete, deleted.error()));
  }
  Compensation undo = [&]() { return undo_node_deletion_now(database, index, record.tombstone); };
  if (*deleted && tag_id) {
    if (auto indexed = delete_tags_in_index(index, *tag_id, database); !indexed) {
      compensate_single_mutation(database, std::move(*session), history, undo);
      return unexpected(indexed.error());
    }
  }
  if (auto finished = finish_single_mutation(database, std::move(*session), history, OpRecord{record}, undo);
      !finished) {
    return unexpected(finished.error());
  }
  return *deleted;
}

}  // namespace orvane::domain::mutation
