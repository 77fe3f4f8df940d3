#include "domain_mutation/tag_batch_delete.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/logging.h"
#include "base/result.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/node_steps.h"
#include "domain_tags/tag_tree.h"
#include "node_rows.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::DbError;
using infra::database::TransactionKind;
namespace db = infra::database::db;
namespace si = search_index;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::node";

NodeDeleteFailure failure(NodeDeleteStage stage, std::string reason) {
  return NodeDeleteFailure{stage, mut_internal_error("failed to delete", reason), std::move(reason), false};
}

// The tombstones that put the tags back should the index refuse to follow;
// a tag older than uuids has none and is left to the next reload then.
Result<std::vector<NodeTombstone>, DbError> tombstones_of(Db& database, const std::vector<std::uint32_t>& ids) {
  std::vector<NodeTombstone> out;
  for (auto id : ids) {
    ORVANE_TRY_ASSIGN(auto uuid, db::with_core(database, [&](Connection& c) -> Result<std::string, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT COALESCE(uuid, '') FROM tags WHERE id = ?1"));
      ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return std::string();
      ORVANE_TRY_ASSIGN(auto text, stmt.get_text(0));
      return text;
    }));
    if (uuid.empty()) continue;
    ORVANE_TRY_ASSIGN(auto tombstone, capture_node_tombstone(database, "tag", uuid));
    if (tombstone) out.push_back(std::move(*tombstone));
  }
  return out;
}

// The tombstones are taken before the batch, and deleting a tag moves its
// children up to its parent. Rewrites each as the tag stood when its turn
// came (in `tombstones`' order, the order of the deletion): a child deleted
// after its parent had that parent's parent, and a parent deleted after its
// child had the child's children. Put back last first, each then undoes its
// own deletion: the child returns where the parent's deletion left it, and
// the parent takes it back.
void as_deleted_in_turn(std::vector<NodeTombstone>& tombstones) {
  std::map<std::string, TagTombstone*> waiting;  // by uuid, the tags not deleted yet
  for (auto& t : tombstones)
    if (auto* tag = std::get_if<TagTombstone>(&t)) waiting[tag->uuid] = tag;
  for (auto& t : tombstones) {
    auto* tag = std::get_if<TagTombstone>(&t);
    if (!tag) continue;
    waiting.erase(tag->uuid);
    for (const auto& child : tag->child_tag_uuids)
      if (auto it = waiting.find(child); it != waiting.end()) it->second->parent_uuid = tag->parent_uuid;
    if (!tag->parent_uuid) continue;
    auto parent = waiting.find(*tag->parent_uuid);
    if (parent == waiting.end()) continue;
    auto& siblings = parent->second->child_tag_uuids;
    auto at = std::find(siblings.begin(), siblings.end(), tag->uuid);
    if (at == siblings.end()) continue;
    at = siblings.erase(at);
    siblings.insert(at, tag->child_tag_uuids.begin(), tag->child_tag_uuids.end());
  }
}

struct Deleted {
  std::vector<std::int64_t> ids;
  std::vector<NumberedChild> numbered;
  std::map<std::string, std::vector<RenamedChild>> renamed;  // by the deleted tag's uuid
};

Result<Deleted, DbError> delete_rows(Connection& c, const std::vector<std::uint32_t>& ids) {
  ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
  Deleted out;
  std::set<std::optional<std::int64_t>> parents;
  ORVANE_TRY_ASSIGN(auto read, c.prepare("SELECT parent_id, COALESCE(uuid, '') FROM tags WHERE id = ?1"));
  for (auto id : ids) {
    read.reset();
    ORVANE_TRY(read.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, read.step());
    if (!row) continue;  // names no tag (any more): passed over
    ORVANE_TRY_ASSIGN(auto parent, read.get_opt_i64(0));
    ORVANE_TRY_ASSIGN(auto uuid, read.get_text(1));
    ORVANE_TRY_ASSIGN(auto before, node_children(c, "tags", "parent_id", id));
    ORVANE_TRY_ASSIGN(auto renames, tags::move_children_up(c, id, parent));
    auto& renamed = out.renamed[uuid];
    for (auto& [child, name] : renames) {
      if (auto it = before.find(child); it != before.end()) renamed.push_back({it->second.first, it->second.second, name});
      out.numbered.push_back({child, std::move(name)});
    }
    parents.insert(parent);
    out.ids.push_back(id);
  }
  for (const auto& parent : parents) ORVANE_TRY(tags::renumber_tag_siblings(c, parent));
  ORVANE_TRY(tx.commit());
  return out;
}

Result<void, std::string> follow_in_index(Db& database, si::SearchIndexState& index, const std::vector<std::int64_t>& ids) {
  auto removed = si::edit_tag_tree(index, [&](si::TagIndex& tags) {
    for (auto id : ids) tags.remove_tags(static_cast<std::uint32_t>(id));
    tags.rebuild_subtree_cache();
  });
  if (!removed) return unexpected(std::string(removed.error()));
  return refresh_index_tag_definitions(database, index);
}

}  // namespace

Result<std::vector<NumberedChild>, NodeDeleteFailure> delete_tags_together(Db& database, si::SearchIndexState& index,
                                                                           std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) return std::vector<NumberedChild>();
  auto tombstones = tombstones_of(database, ids);
  if (!tombstones) return unexpected(failure(NodeDeleteStage::Write, tombstones.error().display()));
  std::optional<Deleted> deleted;
  auto written = tags::delete_tags_with_links(database, [&]() -> Result<std::vector<std::int64_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto rows, db::with_core_mut(database, [&](Connection& c) { return delete_rows(c, ids); }));
    deleted = std::move(rows);
    return deleted->ids;
  });
  if (!written) return unexpected(failure(NodeDeleteStage::Write, written.error().display()));
  if (auto followed = follow_in_index(database, index, deleted->ids); !followed) {
    // Put back last first, each as it stood when it was deleted, so that
    // every tag returns under the parent it had and with its children.
    as_deleted_in_turn(*tombstones);
    for (auto it = tombstones->rbegin(); it != tombstones->rend(); ++it) {
      auto& tag = std::get<TagTombstone>(*it);
      tag.renamed = deleted->renamed[tag.uuid];
      if (auto back = undo_node_deletion_now(database, index, *it); !back) {
        logging::record(logging::Level::Warn, kLog, "変更系: 索引追従の失敗後に削除を戻せなかった", {{"error", back.error()}});
      }
    }
    return unexpected(NodeDeleteFailure{NodeDeleteStage::Index, mut_internal_error("failed to delete", followed.error()),
                                        followed.error(), false});
  }
  std::erase_if(deleted->numbered, [&](const NumberedChild& child) {
    return std::binary_search(deleted->ids.begin(), deleted->ids.end(), child.id);
  });
  return std::move(deleted->numbered);
}

}  // namespace orvane::domain::mutation
