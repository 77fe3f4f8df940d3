#include "domain_mutation/tag_clearing.h"

#include <map>
#include <set>
#include <utility>

#include "base/logging.h"
#include "database/catalogue_attempts.h"
#include "database/db.h"
#include "database/libraries.h"
#include "domain_mutation/mutation_effects.h"
#include "search_index/patches.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {
namespace {

namespace dbs = infra::database;
using dbs::Connection;
using dbs::DbError;

Result<bool, DbError> file_exists(Connection& c, std::int64_t file_id) {
  ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("SELECT 1 FROM lib.files WHERE id = ?1"));
  ORVANE_TRY(st.bind(1, file_id));
  ORVANE_TRY_ASSIGN(bool row, st.step());
  return row;
}

// Removes the links library by library (libraries in id order, files in the
// order given, the first of each sound only).
Result<TagClearingOutcome, DbError> clear_links(dbs::Db& db, const std::vector<SoundTarget>& targets) {
  TagClearingOutcome outcome;
  std::set<std::pair<std::uint32_t, std::int64_t>> seen;
  std::map<std::uint32_t, std::vector<std::int64_t>> groups;
  for (const auto& t : targets)
    if (seen.insert({t.library_id, t.file_id}).second) groups[t.library_id].push_back(t.file_id);
  std::vector<std::uint32_t> ids;
  for (const auto& entry : groups) ids.push_back(entry.first);
  ORVANE_TRY_ASSIGN(auto libraries, dbs::load_libraries_by_ids(db, ids));
  for (const auto& entry : groups) {
    const std::uint32_t library_id = entry.first;
    const auto& files = entry.second;
    auto library = libraries.find(library_id);
    if (library == libraries.end()) {
      outcome.failures.push_back({library_id, "library が見つかりません (削除済み?)"});
      continue;
    }
    std::vector<std::int64_t> written;
    auto done = dbs::db::with_library_mut(db, library->second.uuid, [&](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY_ASSIGN(auto tx, dbs::begin_catalogue_write(c));
      for (auto file_id : files) {
        ORVANE_TRY_ASSIGN(bool exists, file_exists(c, file_id));
        if (!exists) continue;
        ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("DELETE FROM lib.file_tags WHERE file_id = ?1"));
        ORVANE_TRY(st.bind(1, file_id));
        ORVANE_TRY(st.execute());
        written.push_back(file_id);
      }
      ORVANE_TRY(tx.commit());
      return {};
    });
    if (!done) {
      outcome.failures.push_back({library_id, done.error().display()});
      continue;
    }
    for (auto file_id : written) outcome.written.push_back({library_id, file_id});
  }
  return outcome;
}

// Takes every link off the library behind `c` in one transaction; answers
// the sounds that had one.
Result<std::vector<std::int64_t>, DbError> take_every_link(Connection& c) {
  ORVANE_TRY_ASSIGN(auto tx, dbs::begin_catalogue_write(c));
  std::vector<std::int64_t> files;
  ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT DISTINCT file_id FROM lib.file_tags"));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto file_id, st.get_i64(0));
    files.push_back(file_id);
  }
  ORVANE_TRY(c.execute_batch("DELETE FROM lib.file_tags"));
  ORVANE_TRY(tx.commit());
  return files;
}

void announce_tags(search_index::SearchIndexState& index, ChangeAnnouncer* announcer) {
  if (!announcer) return;
  MutationBroadcastPlan plan;
  plan.index_generation = index.generation();
  plan.tags = true;
  announcer->announce(plan);
}

}  // namespace

Result<void, TagTreeClearingFailure> clear_tag_tree(dbs::Db& db, search_index::SearchIndexState& index,
                                                    ChangeAnnouncer* announcer) {
  auto libraries = dbs::load_library_roots(db);
  if (!libraries) return unexpected(TagTreeClearingFailure{libraries.error().display(), {}});
  // The tags go last: core.db another program holds refuses the clearing
  // before any library loses its links.
  if (auto free = dbs::try_core_first(db); !free) return unexpected(TagTreeClearingFailure{free.error().display(), {}});
  // Every catalogue is taken (and let go) before any is cleared, so one
  // another program holds refuses the whole clearing, waited for as every
  // change waits for it, rather than leaving the libraries before it cleared.
  if (libraries->size() > 1) {
    std::vector<std::string> uuids;
    for (const auto& library : *libraries) uuids.push_back(library.uuid);
    auto free = dbs::with_catalogue_writes(db, std::move(uuids), [](std::vector<dbs::HeldCatalogue>&) -> Result<void, DbError> {
      return {};
    });
    if (!free) return unexpected(TagTreeClearingFailure{free.error().display(), {}});
  }
  std::vector<search_index::FileKey> unlinked;
  std::vector<std::uint32_t> cleared;
  // What is already gone from the catalogue leaves the index too, and is told.
  auto stop = [&](std::string reason) {
    if (!cleared.empty()) {
      if (auto followed = search_index::clear_tag_links(index, unlinked); !followed) {
        logging::record(logging::Level::Warn, "orvane::domain::mutation::sound",
                        "変更系: 全タグクリアの途中失敗後に索引のタグを外せなかった", {{"error", followed.error()}});
      }
      announce_tags(index, announcer);
    }
    return unexpected(TagTreeClearingFailure{std::move(reason), cleared});
  };
  for (const auto& library : *libraries) {
    auto taken = dbs::db::with_library_mut(db, library.uuid, take_every_link);
    if (!taken) return stop(taken.error().display());
    for (auto file_id : *taken) unlinked.push_back({static_cast<std::int32_t>(library.id), file_id});
    cleared.push_back(library.id);
  }
  auto emptied = dbs::db::with_core_mut(db, [](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY(c.execute_batch("DELETE FROM tags"));
    return {};
  });
  if (!emptied) return stop(emptied.error().display());
  auto gone = search_index::edit_tag_tree(index, [](search_index::TagIndex& tags) { tags.clear(); });
  if (!gone) {
    // The catalogue holds no tag or link now; the index keeps its old tags until it is rebuilt.
    announce_tags(index, announcer);
    return unexpected(TagTreeClearingFailure{gone.error(), cleared});
  }
  announce_tags(index, announcer);
  return {};
}

Result<TagClearingOutcome, std::string> clear_sound_tags(dbs::Db& db, search_index::SearchIndexState& index,
                                                         const std::vector<SoundTarget>& targets,
                                                         ChangeAnnouncer* announcer) {
  auto cleared = clear_links(db, targets);
  if (!cleared) return unexpected(cleared.error().display());
  std::vector<search_index::FileKey> keys;
  keys.reserve(cleared->written.size());
  for (const auto& t : cleared->written) keys.push_back({static_cast<std::int32_t>(t.library_id), t.file_id});
  ORVANE_TRY_ASSIGN(cleared->index_rows, search_index::clear_tag_links(index, keys));
  announce_tags(index, announcer);
  return std::move(*cleared);
}

}  // namespace orvane::domain::mutation
