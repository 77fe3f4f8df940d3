/*
 * Creates a tag path as one journalled, undoable change across the catalogue, the journal, the
 * search index and the undo history. The catalogue step calls back with the records it predicts,
 * so the journal holds them before a row is inserted. The index follows, then the records are
 * committed with their real ids, and the history is set last. If the index refuses the tags, or
 * the journal can be neither marked applied nor cleared, the created tags are deleted again.
 */
#include "base/logging.h"
#include "base/result.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tag_paths.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::tag_tree";

void warn(std::string_view message, const std::string& error) {
  logging::record(logging::Level::Warn, kLog, message, {{"error", error}});
}

// Journal numbers start at 1, so index 0 becomes 1; the cap keeps the narrowing cast from
// wrapping.
std::uint32_t seq_of(std::size_t i) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(i + 1, UINT32_MAX));
}

// Deletes the tags just created, newest first; keeps the journal for the
// start-up recovery when one cannot be deleted.
void rollback_created_tags(Db& database, JournalSession& session, search_index::SearchIndexState& index,
                           UndoHistory& history, const std::vector<OpRecord>& journalled) {
  bool all = true;
  // The records run from parent to child, so walking them backwards removes each child before its
  // parent.
  for (auto it = journalled.rbegin(); it != journalled.rend(); ++it) {
    const auto& create = std::get<NodeCreate>(*it);
    auto gone = delete_created_node(database, "tag", create.uuid, std::nullopt);
    // An error and an answer of false both count as not deleted, and the loop still tries the
    // remaining tags.
    if (!gone || !*gone) all = false;
  }
  if (auto refreshed = refresh_index_tag_definitions(database, index); !refreshed) {
    warn("変更系: タグ作成の巻き戻し後の定義再読に失敗", refreshed.error());
  }
  if (all) {
    clear_journal_after_failure(database, session);
  } else {
    history.clear();
  }
}

}  // namespace

Result<TagCreateOutcome, MutError> create_tag_journaled(Db& database, search_index::SearchIndexState& index,
                                                        UndoHistory& history, const OwnTagLookup& own_tag_uuid,
                                                        std::string_view path) {
  if (auto limits = validate_tag_path_limits(path); !limits) return unexpected(limits.error());
  // Taken before the catalogue is touched: the hook writes the journal while
  // the core connection is held, and must not wait for it there.
  JournalSession session = resume_journal(database);
  // Filled only after all predictions are in the journal, so a non-empty list later means there is
  // a complete set to clear.
  std::vector<OpRecord> journalled;
  TagPredictionHook journal_predictions = [&](const std::vector<OpRecord>& predicted) -> Result<void, MutError> {
    if (auto started = start_journal(database, session); !started) {
      return unexpected(mut_internal_error(kJournalWriteFailed, started.error()));
    }
    for (std::size_t i = 0; i < predicted.size(); ++i) {
      if (auto put = journal_put_op(database, session, seq_of(i), predicted[i]); !put) {
        clear_journal_after_failure(database, session);
        return unexpected(mut_internal_error(kJournalWriteFailed, put.error()));
      }
    }
    journalled = predicted;
    return {};
  };
  auto created = create_tag_path(database, own_tag_uuid, path, journal_predictions);
  if (!created) {
    if (!journalled.empty()) clear_journal_after_failure(database, session);
    return unexpected(created.error());
  }
  TagCreateOutcome outcome{created->leaf_id, created->created, created->ucs};
  // Only a UCS path that already stood in full gets here; the hook never ran, so there is nothing
  // to commit and the undo history stays as it was.
  if (created->created.empty()) return outcome;

  if (auto indexed = create_tag_in_index(index, created->created); !indexed) {
    rollback_created_tags(database, session, index, history, journalled);
    return unexpected(indexed.error());
  }
  // The real ids, so a redo can give the tags the same ids again.
  std::vector<OpRecord> records = journalled;
  // Both lists run root-most first, so position i names the same tag in each. A failed commit mark
  // is only logged, because the history still receives the real id.
  for (std::size_t i = 0; i < records.size() && i < created->created.size(); ++i) {
    std::get<NodeCreate>(records[i]).id = created->created[i].id;
    if (auto committed = journal_commit_op(database, session, seq_of(i), records[i]); !committed) {
      warn("変更系: タグ作成の journal commit マークの書込に失敗 (予測の記録で継続)", committed.error().display());
    }
  }
  if (auto applied = set_journal_state(database, session, JournalState::Applied); !applied) {
    logging::record(logging::Level::Error, kLog, "変更系: タグ作成の完了マークの書込に失敗 — journal 破棄を試行",
                    {{"error", applied.error().display()}});
    // Without the applied mark the journal would still describe an unfinished creation, so
    // clearing it is the second way to keep the tags.
    if (auto cleared = clear_journal(database, session); !cleared) {
      rollback_created_tags(database, session, index, history, journalled);
      return unexpected(MutError{MutErrorKind::Internal, kJournalRolledBack, std::nullopt});
    }
  }
  // Set once no rollback can follow, so undo never refers to tags that were taken out again.
  history.set(std::move(records));
  return outcome;
}

}  // namespace orvane::domain::mutation
