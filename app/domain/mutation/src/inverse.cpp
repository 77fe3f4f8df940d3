/*
 * Applies a recorded change backwards for undo or forwards again for redo. apply_op_record_inverse
 * picks a handler by the type of the record, and the handler compares or passes along the state
 * that the record expects, so that objects changed since then are skipped rather than overwritten.
 * A hook is called before the write and can stop it. After a database write the search index
 * follows where tags, ratings or library names are concerned. The outcome tells what was applied,
 * reverted and skipped, and a failure tells whether a partial state was left.
 */
#include "domain_mutation/inverse.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/libraries.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/sound_changes.h"
#include "domain_mutation/tree_restore.h"
#include "domain_collections/node_delete.h"
#include "domain_tags/ratings.h"
#include "domain_tags/tag_attachments.h"
#include "search_index/patches.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbErrorKind;
using infra::database::RejectReason;
namespace db = infra::database::db;
namespace si = search_index;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::batch";

using Outcome = Result<InverseOutcome, InverseFailure>;

// The user sees the fixed undo text while the detail gives the cause. `partial` is set where the
// attempt to take back finished writes failed too.
InverseFailure failed(std::string_view detail, bool partial = false) {
  return InverseFailure{mut_internal_error(kUndoFailed, detail), partial};
}

std::uint32_t clamp32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

// Works on its own copy, so the caller's list stays as it was. Flipping twice gives the original
// again.
std::vector<TagChange> flipped(std::vector<TagChange> changes) {
  for (TagChange& c : changes) c.attached = !c.attached;
  return changes;
}

// Which entries can still be applied. `entries` are in the reversal meaning:
// `attached` true means the entry now detaches.
Result<std::vector<bool>, DbError> applicable_tag_entries(Db& database, const std::vector<TagChange>& entries) {
  // Starts with false for all entries, so those with a negative library id or an unknown library
  // count as not applicable without further checks.
  std::vector<bool> ok(entries.size(), false);
  std::vector<std::uint32_t> ids;
  for (const TagChange& e : entries) {
    if (e.library_id >= 0) ids.push_back(static_cast<std::uint32_t>(e.library_id));
  }
  std::sort(ids.begin(), ids.end());
  // One id per library, so each library is opened once however many entries it has.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ORVANE_TRY_ASSIGN(auto libraries, infra::database::load_libraries_by_ids(database, ids));
  for (std::uint32_t id : ids) {
    auto lib = libraries.find(id);
    if (lib == libraries.end()) continue;
    ORVANE_TRY(db::with_library(database, lib->second.uuid, [&](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY_ASSIGN(auto linked, c.prepare("SELECT 1 FROM lib.file_tags WHERE file_id = ?1 AND tag_id = ?2"));
      ORVANE_TRY_ASSIGN(auto file, c.prepare("SELECT 1 FROM lib.files WHERE id = ?1"));
      ORVANE_TRY_ASSIGN(auto tag, c.prepare("SELECT EXISTS(SELECT 1 FROM tags WHERE id = ?1)"));
      // Goes through the full list for each library so that `i` stays the index into the result,
      // which the caller matches with its own entries.
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const TagChange& e = entries[i];
        if (e.library_id != static_cast<std::int32_t>(id)) continue;
        linked.reset();
        ORVANE_TRY(linked.bind(1, e.file_id));
        ORVANE_TRY(linked.bind(2, std::int64_t{e.tag_id}));
        ORVANE_TRY_ASSIGN(bool has_link, linked.step());
        if (e.attached) {
          // Detaching needs only the link itself; the file and the tag are not looked up.
          ok[i] = has_link;
          continue;
        }
        file.reset();
        ORVANE_TRY(file.bind(1, e.file_id));
        ORVANE_TRY_ASSIGN(bool has_file, file.step());
        tag.reset();
        ORVANE_TRY(tag.bind(1, std::int64_t{e.tag_id}));
        // SELECT EXISTS gives one row with 0 or 1, so the answer is in the column and not in the
        // result of step.
        ORVANE_TRY(tag.step());
        ORVANE_TRY_ASSIGN(bool has_tag, tag.get_bool(0));
        // Attaching needs both ends to exist and the link to be absent, because an existing link
        // means that there is nothing left to do.
        ok[i] = has_file && has_tag && !has_link;
      }
      return {};
    }));
  }
  return ok;
}

Outcome invert_tags(Db& database, si::SearchIndexState& index, const TagChanges& record, UndoDirection direction,
                    const PreApplyHook& hook) {
  const bool redo = direction == UndoDirection::Redo;
  // The entries are in the reversal meaning. Undo uses the record as it stands, where attached
  // true detaches. Redo must attach that same pair again, so the flag is flipped to false.
  std::vector<TagChange> entries = redo ? flipped(record.changes) : record.changes;
  auto usable = applicable_tag_entries(database, entries);
  if (!usable) return unexpected(failed(usable.error().display()));
  std::vector<TagChange> planned;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Takes the entry from the record and not from `entries`, so the hook sees the changes in the
    // meaning of the record for both directions.
    if ((*usable)[i]) planned.push_back(record.changes[i]);
  }
  if (auto h = hook(TagChanges{planned}); !h) return unexpected(failed(h.error()));

  auto applied = tags::apply_tag_attachments(database, entries);
  if (!applied) return unexpected(failed(applied.error().display()));
  // Flipping the applied entries makes the same primitive do the opposite, and just for the pairs
  // that it reported as applied.
  auto take_back = [&]() { return tags::apply_tag_attachments(database, flipped(applied->applied)); };
  // A library that exists but could not be written is a failure, not a skip:
  // the record must stay for a later attempt.
  std::string problem;
  if (!applied->failed_libraries.empty()) {
    problem = "library " + std::to_string(applied->failed_libraries.front().first) + ": " +
              applied->failed_libraries.front().second;
  } else if (auto indexed = apply_tag_changes_to_index(index, applied->applied, true); !indexed) {
    problem = std::string(indexed.error().message);
  }
  if (!problem.empty()) {
    auto back = take_back();
    // A skipped pair counts as a failure here: it was changed a moment ago and has not been put
    // back, so the state is partial.
    if (!back || back->skipped > 0) {
      logging::record(logging::Level::Error, kLog, "undo/redo: タグ自己補償に失敗 (部分状態)",
                      {{"error", back ? std::string("some pairs could not be taken back") : back.error().display()}});
      return unexpected(failed(problem, true));
    }
    return unexpected(failed(problem));
  }
  InverseOutcome out;
  // Redo worked on flipped entries, so they are flipped back; the outcome then has the meaning of
  // the original record and can be used for the next undo.
  out.applied = TagChanges{redo ? flipped(applied->applied) : applied->applied};
  out.reverted = applied->reverted;
  out.skipped = applied->skipped;
  return out;
}

Outcome invert_ratings(Db& database, si::SearchIndexState& index, const Ratings& record, UndoDirection direction,
                       const PreApplyHook& hook) {
  const bool undo = direction == UndoDirection::Undo;
  std::vector<tags::RatingKey> keys;
  for (const RatingChange& c : record.changes) keys.push_back({static_cast<std::int32_t>(c.library_id), c.file_id});
  std::vector<std::int32_t> unreadable;
  auto current = tags::read_ratings(database, keys, &unreadable);
  if (!current) return unexpected(failed(current.error().display()));
  // A library that could not be read fails the whole step before the hook and any write. Counting
  // its files as skipped would hide that their state is unknown.
  if (!unreadable.empty()) {
    return unexpected(failed("library " + std::to_string(unreadable.front()) + " could not be read"));
  }
  std::map<std::pair<std::uint32_t, std::int64_t>, std::uint8_t> now;
  for (const auto& r : *current) now[{static_cast<std::uint32_t>(r.library_id), r.file_id}] = r.rating;

  std::vector<RatingChange> planned;
  std::uint32_t skipped = 0;
  for (const RatingChange& c : record.changes) {
    auto it = now.find({c.library_id, c.file_id});
    // A file takes part only if it still has the rating that the recorded step left. For a change
    // from 2 to 4, undo needs 4 and redo needs 2; a file that the user has since set to 5 is
    // skipped.
    if (it != now.end() && it->second == (undo ? c.new_rating : c.old_rating)) {
      planned.push_back(c);
    } else {
      ++skipped;
    }
  }
  if (auto h = hook(Ratings{planned}); !h) return unexpected(failed(h.error()));

  // Grouped by target value because write_rating sets one value for many files. Undoing 2 to 4, 0
  // to 4 and 2 to 5 takes two writes: one file to 0 and two files to 2.
  std::map<std::uint8_t, std::vector<RatingTarget>> groups;
  for (const RatingChange& c : planned) {
    groups[undo ? c.old_rating : c.new_rating].push_back({c.file_id, c.library_id, 0});
  }
  std::set<std::pair<std::uint32_t, std::int64_t>> written;
  // Worked out at each call, since `written` grows with each group. The result keeps the order of
  // the plan.
  auto written_changes = [&] {
    std::vector<RatingChange> out;
    for (const RatingChange& c : planned) {
      if (written.count({c.library_id, c.file_id})) out.push_back(c);
    }
    return out;
  };
  // Puts the written files back to the value they had before this step.
  auto put_back = [&](std::string_view warn_text, std::string_view error_text, const std::string& cause) -> InverseFailure {
    if (!warn_text.empty()) logging::record(logging::Level::Warn, kLog, warn_text, {{"error", cause}});
    // The opposite direction of this step, limited to the files that were written. If this fails
    // as well, the failure is marked partial.
    if (auto restored = restore_ratings(database, written_changes(), !undo); !restored) {
      logging::record(logging::Level::Error, kLog, error_text, {{"error", restored.error()}});
      return failed(cause, true);
    }
    return failed(cause);
  };
  for (const auto& [value, targets] : groups) {
    auto w = write_rating(database, targets, value);
    std::string cause;
    if (!w) {
      cause = w.error().display();
    } else if (!w->failures.empty()) {
      cause = "library " + std::to_string(w->failures.front().library_id) + ": " + w->failures.front().message;
    }
    if (w) {
      // Written files are noted before the cause is acted on, because a write can succeed in one
      // library and fail in another, and put_back must cover the part that succeeded.
      for (const SoundTarget& t : w->written) written.emplace(t.library_id, t.file_id);
    }
    if (!cause.empty()) {
      return unexpected(put_back("undo/redo: rating 逆適用に失敗 (適用済みを復元して中断)",
                                 "undo/redo: rating 部分適用の復元にも失敗", cause));
    }
  }
  std::vector<RatingChange> done = written_changes();
  // An index failure also puts the database back, so the two don't disagree about the ratings.
  if (auto indexed = apply_rating_changes_to_index(index, done, undo); !indexed) {
    return unexpected(put_back({}, "undo/redo: rating 自己補償に失敗 (部分状態)", indexed.error()));
  }
  InverseOutcome out;
  out.reverted = clamp32(done.size());
  // Counts both the files left out of the plan and those planned but not written. With 10 changes,
  // 7 planned and 6 written, 6 are reverted and 4 skipped.
  out.skipped = clamp32(skipped + (planned.size() - done.size()));
  out.applied = Ratings{std::move(done)};
  return out;
}

// Serves both CollectionAdd and CollectionRemove, which have the same fields. `remove` says what
// to do now, not what the record did: undoing an add and redoing a removal go opposite ways.
template <typename Record>
Outcome invert_items(Db& database, const Record& record, bool remove, const PreApplyHook& hook) {
  InverseOutcome out;
  out.applied = Record{record.collection_id, record.collection_uuid, {}};
  auto uuid = collection_node_uuid(database, true, record.collection_id);
  if (!uuid) {
    logging::record(logging::Level::Warn, kLog, "undo/redo: コレクション同一性確認に失敗", {{"error", uuid.error().display()}});
    return unexpected(failed(uuid.error().display()));
  }
  // The id may now belong to a different collection, so the uuid decides. On a mismatch all items
  // are skipped, and neither the hook nor a write runs.
  if (!*uuid || **uuid != record.collection_uuid) {
    out.skipped = clamp32(record.items.size());
    return out;
  }
  auto members = list_item_keys(database, record.collection_id);
  if (!members) {
    logging::record(logging::Level::Warn, kLog, "undo/redo: コレクション項目の取得に失敗",
                    {{"error", members.error().display()}});
    return unexpected(failed(members.error().display()));
  }
  std::set<ItemKey> present(members->begin(), members->end());
  std::vector<CollectionItemSnapshot> planned;
  for (const CollectionItemSnapshot& item : record.items) {
    // A removal plans the items that are present, an insertion those that are absent. With record
    // items A, B and present A, a removal plans A and an insertion plans B.
    if (present.count({item.library_id, item.file_id}) == (remove ? 1u : 0u)) planned.push_back(item);
  }
  if (auto h = hook(Record{record.collection_id, record.collection_uuid, planned}); !h) {
    return unexpected(failed(h.error()));
  }
  Result<std::uint32_t, DbError> written = 0u;
  if (remove) {
    std::vector<ItemKey> keys;
    for (const auto& item : planned) keys.emplace_back(item.library_id, item.file_id);
    written = delete_list_items(database, record.collection_id, keys, record.collection_uuid);
  } else {
    written = insert_list_items(database, record.collection_id, planned, record.collection_uuid);
  }
  if (!written) {
    const DbError& e = written.error();
    // The lock is found by the write and not before it, so the hook has already run. All items
    // count as skipped and the applied record keeps its empty list.
    if (e.rejected() && e.rejected()->reason == RejectReason::Locked) {
      out.skipped = clamp32(record.items.size());  // the user's lock wins
      return out;
    }
    logging::record(logging::Level::Warn, kLog, "undo/redo: コレクション項目の逆適用に失敗", {{"error", e.display()}});
    return unexpected(failed(e.display()));
  }
  out.reverted = clamp32(planned.size());
  out.skipped = clamp32(record.items.size() - planned.size());
  std::get<Record>(*out.applied).items = std::move(planned);
  return out;
}

// A one-object record: hook, then the primitive's answer.
template <typename Apply>
Outcome one_object(const OpRecord& record, const PreApplyHook& hook, Apply apply) {
  // The hook gets the whole record even if the primitive then finds nothing to do, because that is
  // known only after it has run.
  if (auto h = hook(record); !h) return unexpected(failed(h.error()));
  Result<bool, std::string> done = apply();
  if (!done) return unexpected(failed(done.error()));
  InverseOutcome out;
  // False from the primitive is a skip, not an error: `applied` stays empty and nothing counts as
  // reverted.
  if (*done) {
    out.applied = record;
    out.reverted = 1;
  } else {
    out.skipped = 1;
  }
  return out;
}

// The tag tree changed: the live definitions follow (a failure fails the
// record without undoing the database change).
Outcome reload_tags_if(Db& database, si::SearchIndexState& index, Outcome out, bool tag_tree) {
  // A failed or skipped record passes through unchanged, since the tag tree was not altered by it.
  if (!out || !out->applied || !tag_tree) return out;
  if (auto refreshed = refresh_index_tag_definitions(database, index); !refreshed) {
    return unexpected(failed(refreshed.error()));
  }
  return out;
}

template <typename T>
Result<bool, std::string> as_text(Result<T, DbError> r) {
  if (!r) return unexpected(r.error().display());
  // Reduces the result to whether something was done, which is the answer one_object expects. T
  // must convert to bool.
  return static_cast<bool>(*r);
}

Outcome invert_rename(Db& database, si::SearchIndexState& index, const NodeRename& r, UndoDirection direction,
                      const PreApplyHook& hook) {
  const bool undo = direction == UndoDirection::Undo;
  // The name the node must have now. After a rename from "A" to "B", undo expects "B" and writes
  // "A", while redo expects "A" and writes "B".
  const std::string& expected = undo ? r.new_name : r.old_name;
  const std::string& target = undo ? r.old_name : r.new_name;
  auto current = node_field_checked(database, r.kind, r.id, r.uuid);
  if (!current) return unexpected(failed(current.error().display()));
  if (auto h = hook(OpRecord{r}); !h) return unexpected(failed(h.error()));
  InverseOutcome out;
  // A node that is gone, or that has been renamed again since, is skipped so that the newer name
  // stays.
  if (!*current || **current != expected) {
    out.skipped = 1;
    return out;
  }
  auto written = restore_node_name(database, r.kind, r.id, r.uuid, expected, target);
  if (!written) return unexpected(failed(written.error().display()));
  // The write can still answer that it changed nothing, which is a skip like the one above.
  if (!*written) {
    out.skipped = 1;
    return out;
  }
  // Begins as success, so kinds other than tag and library need no index work and pass the check
  // below.
  Result<void, std::string> follow_up;
  if (r.kind == "tag") {
    follow_up = refresh_index_tag_definitions(database, index);
  } else if (r.kind == "library") {
    follow_up = set_library_name_in_index(index, r.id, target);
  }
  if (!follow_up) return unexpected(failed(follow_up.error()));
  out.applied = OpRecord{r};
  out.reverted = 1;
  return out;
}

// Undo puts the node back from its tombstone; redo deletes it again and
// records the children that the deletion had to rename this time.
Outcome invert_delete(Db& database, si::SearchIndexState& index, const NodeDelete& record, UndoDirection direction,
                      const PreApplyHook& hook) {
  if (auto h = hook(OpRecord{record}); !h) return unexpected(failed(h.error()));
  const auto* tag = std::get_if<TagTombstone>(&record.tombstone);
  InverseOutcome out;
  // Counted as skipped until a branch sets `applied`; the early returns below depend on this. The
  // end of the function turns it into one reverted.
  out.skipped = 1;
  if (direction == UndoDirection::Undo && tag) {
    auto restored = collections::restore_tag_tombstone(database, *tag);
    if (!restored) return unexpected(failed(restored.error().display()));
    if (!*restored) return out;
    // The definitions are loaded before the links are patched, so the index knows the restored tag
    // when links to it arrive.
    if (auto refreshed = refresh_index_tag_definitions(database, index); !refreshed) {
      return unexpected(failed(refreshed.error()));
    }
    std::vector<TagChange> attached;
    for (const auto& [library, file] : (*restored)->reattached) {
      // Uses the id that the tag has after the restore, which need not be the one it had before
      // its deletion.
      attached.push_back({static_cast<std::int32_t>(library), file, static_cast<std::int32_t>((*restored)->new_tag_id),
                          true, std::nullopt});
    }
    if (auto indexed = apply_tag_changes_to_index(index, attached, false); !indexed) {
      return unexpected(InverseFailure{indexed.error(), false});
    }
    out.applied = OpRecord{record};
  } else if (direction == UndoDirection::Undo) {
    auto restored = restore_node_tombstone(database, record.tombstone);
    if (!restored) return unexpected(failed(restored.error().display()));
    if (*restored) out.applied = OpRecord{record};
  } else if (tag) {
    auto deleted = delete_tag_by_uuid(database, tag->uuid);
    if (!deleted) return unexpected(failed(deleted.error().display()));
    if (!*deleted) return out;
    {
      auto access = index.edit();
      if (!access) return unexpected(failed(access.error()));
      if (auto removed = si::remove_tag(*access, (*deleted)->id); !removed)
        return unexpected(failed(removed.error()));
    }
    if (auto refreshed = refresh_index_tag_definitions(database, index); !refreshed) {
      return unexpected(failed(refreshed.error()));
    }
    // The tombstone is copied with the children renamed by this deletion. The list from the
    // earlier deletion could name other children or other new names, and the next undo would work
    // from outdated data.
    TagTombstone updated = *tag;
    updated.renamed = std::move((*deleted)->renamed);
    out.applied = OpRecord{NodeDelete{std::move(updated)}};
  } else {
    auto deleted = delete_node_by_tombstone(database, record.tombstone);
    if (!deleted) return unexpected(failed(deleted.error().display()));
    if (!*deleted) return out;
    NodeTombstone updated = record.tombstone;
    // The folder kinds have a list of renamed children that must be replaced; at most one of the
    // two branches matches. Other tombstones go on as they were.
    if (auto* f = std::get_if<CollectionFolderTombstone>(&updated)) f->renamed = std::move(**deleted);
    if (auto* f = std::get_if<OrganizingFolderTombstone>(&updated)) f->renamed = std::move(**deleted);
    out.applied = OpRecord{NodeDelete{std::move(updated)}};
  }
  if (out.applied) {
    out.skipped = 0;
    out.reverted = 1;
  }
  return out;
}

}  // namespace

// The hook for a caller that has nothing to do before a record is applied; it never stops the
// step.
Result<void, std::string> no_pre_apply(const OpRecord&) { return {}; }

Outcome apply_op_record_inverse(Db& database, si::SearchIndexState& index, const OpRecord& record,
                                UndoDirection direction, const PreApplyHook& hook) {
  const bool undo = direction == UndoDirection::Undo;
  if (const auto* r = std::get_if<TagChanges>(&record)) return invert_tags(database, index, *r, direction, hook);
  if (const auto* r = std::get_if<Ratings>(&record)) return invert_ratings(database, index, *r, direction, hook);
  // Undoing an add removes the items, so `undo` is the remove flag here; for a CollectionRemove it
  // is the other way round.
  if (const auto* r = std::get_if<CollectionAdd>(&record)) return invert_items(database, *r, undo, hook);
  if (const auto* r = std::get_if<CollectionRemove>(&record)) return invert_items(database, *r, !undo, hook);
  if (const auto* r = std::get_if<SmartQueryUpdate>(&record)) {
    return one_object(record, hook, [&] {
      // Undo passes the new query and then the old one: the value that the step left, followed by
      // the one to return to. Redo swaps them.
      return as_text(restore_smart_query(database, r->list_uuid, undo ? r->new_query : r->old_query,
                                         undo ? r->old_query : r->new_query));
    });
  }
  if (const auto* r = std::get_if<WatchSet>(&record)) {
    return one_object(record, hook, [&] {
      return as_text(restore_watch_enabled(database, r->library_uuid, undo ? r->new_enabled : r->old_enabled,
                                           undo ? r->old_enabled : r->new_enabled));
    });
  }
  if (const auto* r = std::get_if<ItemOrder>(&record)) {
    return one_object(record, hook, [&] {
      // The order to write goes with the hash of the opposite side: undo writes old_order and
      // gives new_hash, the hash of the order that the recorded step left.
      return restore_collection_item_order(database, r->collection_uuid, undo ? r->old_order : r->new_order,
                                           undo ? r->new_hash : r->old_hash);
    });
  }
  if (const auto* r = std::get_if<NodeRename>(&record)) return invert_rename(database, index, *r, direction, hook);
  if (const auto* r = std::get_if<NodeDelete>(&record)) return invert_delete(database, index, *r, direction, hook);
  if (const auto* r = std::get_if<NodeCreate>(&record)) {
    auto out = one_object(record, hook, [&] {
      // Undo deletes the created node and redo makes it again from the record. Both answer with a
      // bool, so one_object treats them alike.
      return undo ? delete_created_node(database, r->kind, r->uuid, r->query) : redo_node_create(database, *r);
    });
    // Creating, moving or reordering tags changes the tree held in the index, so these three
    // record types go through reload_tags_if; its last argument is false for other trees.
    return reload_tags_if(database, index, std::move(out), r->kind == "tag");
  }
  if (const auto* r = std::get_if<NodeMove>(&record)) {
    auto out = one_object(record, hook, [&] {
      return as_text(restore_node_place(database, r->kind, r->id, r->uuid, undo ? r->new_parent_uuid : r->old_parent_uuid,
                                        undo ? r->old_parent_uuid : r->new_parent_uuid,
                                        undo ? r->old_index : r->new_index));
    });
    return reload_tags_if(database, index, std::move(out), r->kind == "tag");
  }
  if (const auto* r = std::get_if<ChildrenOrder>(&record)) {
    return one_object(record, hook, [&]() -> Result<bool, std::string> {
      auto n = restore_children_order(database, r->parent_uuid, r->folders, r->collections, !undo, true);
      ORVANE_TRY(n);
      // Zero changed rows means that the order was not applied, which one_object then counts as
      // skipped.
      return *n > 0;
    });
  }
  if (const auto* r = std::get_if<SiblingOrder>(&record)) {
    // With no rows there is nothing to restore, so a default outcome is returned and the hook is
    // not called.
    if (r->rows.empty()) return InverseOutcome{};
    auto out = one_object(record, hook, [&]() -> Result<bool, std::string> {
      auto n = restore_sibling_order(database, r->tree, r->parent_uuid, r->rows, undo, true);
      ORVANE_TRY(n);
      return *n > 0;
    });
    return reload_tags_if(database, index, std::move(out), r->tree == "tag");
  }
  // Takes any record that no branch above matched. A new record type needs its own branch before
  // this line, or it ends up in restore_library_set.
  return one_object(record, hook, [&] { return restore_library_set(database, record, undo); });
}

}  // namespace orvane::domain::mutation
