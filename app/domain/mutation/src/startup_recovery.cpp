/*
 * Brings the databases back to a settled state when the undo journal shows that a change, an undo
 * or a redo was cut off midway. The journal state picks which payload of each operation is used
 * and in which direction, and one dispatcher turns each record into the matching restore call.
 * Those calls are given the values the record expects to find, so what the user changed since is
 * skipped with a warning instead of overwritten. The journal is cleared only when no operation
 * failed and no stop was requested; otherwise it stays for the next start.
 */
#include "domain_mutation/startup_recovery.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <map>
#include <set>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_collections/node_delete.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/sound_changes.h"
#include "domain_mutation/tree_restore.h"
#include "domain_tags/ratings.h"
#include "domain_tags/tag_attachments.h"

namespace orvane::domain::mutation {

using infra::database::Db;

namespace {

constexpr std::string_view kLog = "orvane::domain::batch_journal";
constexpr std::string_view kSummaryLog = "orvane";
constexpr std::string_view kRecoveryFailed = "undo.db クラッシュ復帰に失敗 (継続起動)";

// Declared ahead because settle_record calls it before the definition further down.
Result<void, DbError> recover_ratings(Db& db, const std::vector<RatingChange>& changes, bool forward,
                                      const RecoveryStop& stop);

void warn(std::string_view message, std::string_view field, const std::string& value) {
  logging::record(logging::Level::Warn, kLog, message, {{std::string(field), value}});
}

// Given the changes as recorded, this takes them back; to apply them again the caller passes them
// through flipped first.
Result<void, DbError> tags_back(Db& db, const std::vector<TagChange>& changes) {
  auto done = tags::apply_tag_attachments(db, changes);
  ORVANE_TRY(done);
  // A library that exists but failed must not pass for "nothing to do".
  if (!done->failed_libraries.empty()) {
    // Only the first failed library is named, and whatever the other libraries accepted stays
    // written.
    return unexpected(DbError::other("library " + std::to_string(done->failed_libraries.front().first) + ": " +
                                     done->failed_libraries.front().second));
  }
  return {};
}

// Works on its own copy, so the journal record stays as loaded. A change recorded with attached
// true goes out unchanged for a rollback and with attached false for a reapply.
std::vector<TagChange> flipped(std::vector<TagChange> changes) {
  for (TagChange& c : changes) c.attached = !c.attached;
  return changes;
}

// Collection members in or out, skipping a collection that is gone, replaced
// under the same id, or locked by the user since.
template <typename Write>
Result<void, DbError> collection_items(Db& db, std::uint32_t id, const std::string& uuid, Write write) {
  ORVANE_TRY_ASSIGN(auto current, collection_node_uuid(db, true, id));
  // The id alone does not prove it is the same collection, so the uuid decides. A skip returns
  // success: the operation counts as settled and does not hold the journal back.
  if (!current || *current != uuid) {
    warn("起動時復帰: コレクションが消失/別資産のため skip", "collection_id", std::to_string(id));
    return {};
  }
  Result<std::uint32_t, DbError> written = write();
  if (!written) {
    // Only a refusal because of the lock is turned into success; any other refusal or error goes
    // up and keeps the journal.
    if (written.error().rejected() && written.error().rejected()->reason == infra::database::RejectReason::Locked) {
      warn("起動時復帰: ロック中のため skip (保護優先)", "collection_id", std::to_string(id));
      return {};
    }
    return unexpected(written.error());
  }
  return {};
}

std::vector<ItemKey> keys_of(const std::vector<CollectionItemSnapshot>& items) {
  std::vector<ItemKey> keys;
  for (const auto& item : items) keys.emplace_back(item.library_id, item.file_id);
  return keys;
}

// Drops the bool, so false (the restore declined) counts as settled just like true. A caller that
// wants to warn about false must look at it before this call.
Result<void, DbError> as_db(Result<bool, std::string> r) {
  if (!r) return unexpected(DbError::other(r.error()));
  return {};
}

// Sounds settled between two looks at the stop request.
constexpr std::size_t kStopCheckSounds = 4096;

// Tag changes in pieces, each change on its own (every write compares with
// the catalogue first), with a look at `stop` between pieces.
Result<void, DbError> tags_back_in_pieces(Db& db, const std::vector<TagChange>& changes, const RecoveryStop& stop) {
  // With 10000 changes the pieces are 0-4095, 4096-8191 and 8192-9999, and `stop` is asked before
  // the second and third. Being cut short returns success too, so the caller has to tell the two
  // apart by its own flag.
  for (std::size_t begin = 0; begin < changes.size(); begin += kStopCheckSounds) {
    if (begin > 0 && stop && stop()) return {};
    const auto end = changes.begin() + static_cast<std::ptrdiff_t>(std::min(changes.size(), begin + kStopCheckSounds));
    ORVANE_TRY(tags_back(db, std::vector<TagChange>(changes.begin() + static_cast<std::ptrdiff_t>(begin), end)));
  }
  return {};
}

// One record in either direction; `undo` true rolls it back.
Result<void, DbError> settle_record(Db& db, const OpRecord& record, bool undo, const RecoveryStop& stop = {}) {
  // Exactly one branch fits a record. In the branches below, the paired arguments swap with
  // `undo`: what the operation should have left comes first, then what to put in its place.
  if (const auto* r = std::get_if<TagChanges>(&record))
    return tags_back_in_pieces(db, undo ? r->changes : flipped(r->changes), stop);
  // recover_ratings takes the direction as `forward`, hence the negation.
  if (const auto* r = std::get_if<Ratings>(&record)) return recover_ratings(db, r->changes, !undo, stop);
  if (const auto* r = std::get_if<CollectionAdd>(&record)) {
    return collection_items(db, r->collection_id, r->collection_uuid, [&]() {
      return undo ? delete_list_items(db, r->collection_id, keys_of(r->items), r->collection_uuid)
                  : insert_list_items(db, r->collection_id, r->items, r->collection_uuid);
    });
  }
  // Mirror image of CollectionAdd: rolling back a removal inserts the full snapshots, while
  // repeating it needs only the keys.
  if (const auto* r = std::get_if<CollectionRemove>(&record)) {
    return collection_items(db, r->collection_id, r->collection_uuid, [&]() {
      return undo ? insert_list_items(db, r->collection_id, r->items, r->collection_uuid)
                  : delete_list_items(db, r->collection_id, keys_of(r->items), r->collection_uuid);
    });
  }
  if (const auto* r = std::get_if<SmartQueryUpdate>(&record)) {
    auto done = restore_smart_query(db, r->list_uuid, undo ? r->new_query : r->old_query,
                                    undo ? r->old_query : r->new_query);
    ORVANE_TRY(done);
    return {};
  }
  if (const auto* r = std::get_if<WatchSet>(&record)) {
    auto done = restore_watch_enabled(db, r->library_uuid, undo ? r->new_enabled : r->old_enabled,
                                      undo ? r->old_enabled : r->new_enabled);
    ORVANE_TRY(done);
    return {};
  }
  if (const auto* r = std::get_if<ItemOrder>(&record)) {
    // The hash belongs to the order being replaced, not to the one being written: old_order
    // travels with new_hash on undo, and new_order with old_hash on reapply.
    auto done = restore_collection_item_order(db, r->collection_uuid, undo ? r->old_order : r->new_order,
                                              undo ? r->new_hash : r->old_hash);
    if (done && !*done) {
      warn(undo ? "起動時復帰: 並び順が変わっているため復元を skip" : "起動時復帰: 並び順が変わっているため再適用を skip",
           "collection_uuid", r->collection_uuid);
    }
    return as_db(std::move(done));
  }
  if (const auto* r = std::get_if<NodeRename>(&record)) {
    auto done = restore_node_name(db, r->kind, r->id, r->uuid, undo ? r->new_name : r->old_name,
                                  undo ? r->old_name : r->new_name);
    ORVANE_TRY(done);
    return {};
  }
  if (const auto* r = std::get_if<NodeDelete>(&record)) {
    // Tag tombstones have their own functions in both directions; the other node kinds share the
    // general pair.
    const auto* tag = std::get_if<TagTombstone>(&r->tombstone);
    if (undo && tag) {
      ORVANE_TRY(collections::restore_tag_tombstone(db, *tag));
    } else if (undo) {
      ORVANE_TRY(restore_node_tombstone(db, r->tombstone));
    } else if (tag) {
      ORVANE_TRY(delete_tag_by_uuid(db, tag->uuid));
    } else {
      ORVANE_TRY(delete_node_by_tombstone(db, r->tombstone));
    }
    return {};
  }
  if (const auto* r = std::get_if<NodeCreate>(&record)) {
    if (!undo) return as_db(redo_node_create(db, *r));
    // Rolling back a creation means deleting the node. False means it was kept because it has
    // contents by now, which is warned about and still counts as settled.
    auto gone = delete_created_node(db, r->kind, r->uuid, r->query);
    if (gone && !*gone) warn("起動時復帰: 作成ノードに中身があるため削除を skip (手操作優先)", "uuid", r->uuid);
    return as_db(std::move(gone));
  }
  if (const auto* r = std::get_if<NodeMove>(&record)) {
    // The index goes with the destination parent, so undo pairs old_parent_uuid with old_index.
    auto done = restore_node_place(db, r->kind, r->id, r->uuid, undo ? r->new_parent_uuid : r->old_parent_uuid,
                                   undo ? r->old_parent_uuid : r->new_parent_uuid, undo ? r->old_index : r->new_index);
    ORVANE_TRY(done);
    return {};
  }
  if (const auto* r = std::get_if<ChildrenOrder>(&record)) {
    // The direction flag here is true for reapplying, while restore_sibling_order below takes true
    // for rolling back.
    auto done = restore_children_order(db, r->parent_uuid, r->folders, r->collections, !undo, true);
    if (!done) return unexpected(DbError::other(done.error()));
    return {};
  }
  if (const auto* r = std::get_if<SiblingOrder>(&record)) {
    auto done = restore_sibling_order(db, r->tree, r->parent_uuid, r->rows, undo, true);
    if (!done) return unexpected(DbError::other(done.error()));
    return {};
  }
  // Takes every record type not matched above, so a new type needs its own branch before this line
  // or handling in restore_library_set.
  return as_db(restore_library_set(db, record, undo));
}

// Saves unreadable journal texts beside the databases before the journal is
// emptied, so nothing of them is lost; the path is logged.
Result<void, std::string> set_aside(Db& db, const std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  // The name is only as fine as one second; append mode keeps a second call within that second
  // from erasing the first one's texts.
  auto path = db.data_dir() / ("undo-unreadable-" + std::to_string(now_unix_secs()) + ".txt");
  std::ofstream out(path, std::ios::app);
  for (const std::string& text : texts) out << text << '\n';
  // Closing flushes the buffer, so a full disk shows up in the stream state tested next. Testing
  // before the close could miss it.
  out.close();
  if (!out) return unexpected("could not write " + path.string());
  logging::record(logging::Level::Error, kLog, "起動時復帰: 読めない journal payload を退避しました",
                  {{"path", path.string()}, {"count", std::to_string(texts.size())}});
  return {};
}

}  // namespace

// Rolls back a single record with no stop request, so it runs through all its pieces.
Result<void, DbError> recover_op_at_startup(Db& db, const OpRecord& record) { return settle_record(db, record, true); }

namespace {

Result<void, DbError> recover_ratings(Db& db, const std::vector<RatingChange>& changes, bool forward,
                                      const RecoveryStop& stop) {
  if (changes.empty()) return {};
  std::vector<tags::RatingKey> keys;
  for (const RatingChange& c : changes) keys.push_back({static_cast<std::int32_t>(c.library_id), c.file_id});
  std::vector<std::int32_t> unreadable;
  ORVANE_TRY_ASSIGN(auto current, tags::read_ratings(db, keys, &unreadable));
  // Gives up before the first write: a file missing from `current` because its library failed
  // would otherwise look like one with nothing to restore.
  if (!unreadable.empty()) {
    return unexpected(DbError::other("library " + std::to_string(unreadable.front()) + " could not be read"));
  }
  std::map<std::pair<std::uint32_t, std::int64_t>, std::uint8_t> now;
  for (const auto& r : current) now[{static_cast<std::uint32_t>(r.library_id), r.file_id}] = r.rating;

  // A file is marked decided even when its rating no longer matches, so no other change of that
  // file is tried instead. Rolling back looks from the last change, reapplying from the first.
  std::set<std::pair<std::uint32_t, std::int64_t>> decided;
  std::map<std::uint8_t, std::vector<RatingTarget>> groups;
  auto visit = [&](const RatingChange& c) {
    std::pair key{c.library_id, c.file_id};
    if (!decided.insert(key).second) return;  // the first change met for a file decides
    auto it = now.find(key);
    // For a recorded change from 2 to 4, a rollback writes 2 only if the rating is 4 now. A 3
    // means someone has rated it since, and it stays.
    if (it == now.end() || it->second != (forward ? c.old_rating : c.new_rating)) return;
    groups[forward ? c.new_rating : c.old_rating].push_back({c.file_id, c.library_id, 0});
  };
  if (forward) {
    for (const RatingChange& c : changes) visit(c);
  } else {
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) visit(*it);
  }
  // write_rating takes one value per call, so targets are grouped by the rating they receive.
  // Stopping between pieces loses nothing: at the next start the files already written no longer
  // hold the expected rating and are passed over.
  for (const auto& [value, targets] : groups) {
    for (std::size_t begin = 0; begin < targets.size(); begin += kStopCheckSounds) {
      if (stop && stop()) return {};
      const auto end = targets.begin() + static_cast<std::ptrdiff_t>(std::min(targets.size(), begin + kStopCheckSounds));
      std::vector<RatingTarget> piece(targets.begin() + static_cast<std::ptrdiff_t>(begin), end);
      ORVANE_TRY_ASSIGN(auto written, write_rating(db, piece, value));
      if (!written.failures.empty()) {
        for (const LibraryFailure& f : written.failures) {
          logging::record(logging::Level::Warn, kLog, "起動時復帰: rating 復帰が一部 library で失敗",
                          {{"library_id", std::to_string(f.library_id)}, {"error", f.message}});
        }
        return unexpected(DbError::other("rating write failed for " + std::to_string(written.failures.size()) +
                                         " libraries"));
      }
    }
  }
  return {};
}

}  // namespace

std::optional<RecoveryFailure> recover_journal_at_startup(Db& db, const RecoveryStop& stop) {
  std::optional<std::string> first_failure;
  // Logs each error but always returns the first one seen. It does not raise `failed`, so a caller
  // that goes on must do that itself to keep the journal.
  auto fail = [&](const std::string& error) -> std::optional<RecoveryFailure> {
    logging::record(logging::Level::Error, kSummaryLog, kRecoveryFailed, {{"error", error}});
    if (!first_failure) first_failure = error;
    return RecoveryFailure{*first_failure, true};
  };
  auto state = read_journal_state(db);
  if (!state) {
    logging::record(logging::Level::Error, kSummaryLog, kRecoveryFailed, {{"error", state.error().display()}});
    // The flag is false while the journal could not even be examined, and true for failures after
    // that point.
    return RecoveryFailure{state.error().display(), false};
  }
  // A clean exit leaves nothing to settle and nothing to clear: the start
  // writes nothing (on a full disk even emptying the tables would fail).
  if (!*state) {
    auto empty = journal_is_empty(db);
    if (!empty) {
      logging::record(logging::Level::Error, kSummaryLog, kRecoveryFailed, {{"error", empty.error().display()}});
      return RecoveryFailure{empty.error().display(), false};
    }
    // Rows without a state are not settled; they fall through to the clearing below.
    if (*empty) return std::nullopt;
  }
  JournalSession session = resume_journal(db);

  std::uint32_t compensated = 0;
  std::uint32_t failed = 0;
  // Once asked, asked for good: every later look says stop too.
  bool stopped = false;
  // handle reads `stopped` after each record, since a settle_record that was cut short also
  // returns success.
  const RecoveryStop stop_once = [&] { return stopped || (stopped = stop && stop()); };
  if (*state && (**state == JournalState::Applying || **state == JournalState::Undoing ||
                 **state == JournalState::Redoing)) {
    auto load = load_journal_ops(db);
    if (!load) return fail(load.error().display());
    const JournalState s = **state;
    auto handle = [&](const LoadedJournalOp& op) {
      // Applying and redoing are rolled back, each from its own payload; an interrupted undo is
      // applied again, as if it had not begun. An operation without the needed payload is passed
      // over and counted nowhere.
      const std::optional<OpRecord>& record =
          s == JournalState::Applying ? op.payload : s == JournalState::Undoing ? op.undo_payload : op.redo_payload;
      if (!record || stop_once()) return;
      auto done = settle_record(db, *record, s != JournalState::Undoing, stop_once);
      if (stopped) return;  // cut short: neither settled nor failed
      if (done) {
        ++compensated;
        return;
      }
      ++failed;
      if (!first_failure) first_failure = done.error().display();
      std::string_view text = s == JournalState::Applying ? "起動時復帰: op の補償に失敗"
                              : s == JournalState::Undoing ? "起動時復帰: undo 途中分の再適用に失敗"
                                                           : "起動時復帰: redo 途中分の逆適用に失敗";
      logging::record(logging::Level::Error, kLog, text,
                      {{"seq", std::to_string(op.seq)}, {"error", done.error().display()}});
    };
    // Reapplying follows the loaded order and rolling back reverses it: A, B, C are reapplied as
    // A, B, C but rolled back as C, B, A, so each finds the state it left.
    if (s == JournalState::Undoing) {
      for (const auto& op : load->ops) handle(op);
    } else {
      for (auto it = load->ops.rbegin(); it != load->ops.rend(); ++it) handle(*it);
    }
    // Returns before anything is set aside or cleared, so the journal and its state remain. A stop
    // is not reported as a failure.
    if (stopped) {
      logging::record(logging::Level::Info, kSummaryLog,
                      "undo.db クラッシュ復帰を終了の合図で中断しました (次回の起動で続けます)",
                      {{"state", std::string(journal_state_name(s))}, {"compensated", std::to_string(compensated)}});
      return std::nullopt;
    }
    if (auto aside = set_aside(db, load->unreadable_texts); !aside) {
      ++failed;  // keep the journal rather than lose what could not be read
      fail(aside.error());
    }
  }
  // One failure keeps the whole journal, including operations already settled, so the restores
  // must tolerate meeting them again at the next start.
  if (failed == 0) {
    if (auto cleared = clear_journal(db, session); !cleared) return fail(cleared.error().display());
  }
  if (*state) {
    logging::record(logging::Level::Info, kSummaryLog, "undo.db クラッシュ復帰を実行しました",
                    {{"state", std::string(journal_state_name(**state))},
                     {"compensated", std::to_string(compensated)},
                     {"failed", std::to_string(failed)}});
  }
  if (!first_failure) return std::nullopt;
  return RecoveryFailure{*first_failure, true};
}

}  // namespace orvane::domain::mutation
