#include "domain_mutation/tag_clearing.h"

#include <map>
#include <set>
#include <utility>

#include "database/libraries.h"
#include "domain_mutation/mutation_effects.h"
#include "search_index/patches.h"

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
      ORVANE_TRY_ASSIGN(auto tx, c.begin());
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

}  // namespace

Result<TagClearingOutcome, std::string> clear_sound_tags(dbs::Db& db, search_index::SearchIndexState& index,
                                                         const std::vector<SoundTarget>& targets,
                                                         ChangeAnnouncer* announcer) {
  auto cleared = clear_links(db, targets);
  if (!cleared) return unexpected(cleared.error().display());
  std::vector<search_index::FileKey> keys;
  keys.reserve(cleared->written.size());
  for (const auto& t : cleared->written) keys.push_back({static_cast<std::int32_t>(t.library_id), t.file_id});
  ORVANE_TRY_ASSIGN(cleared->index_rows, search_index::clear_tag_links(index, keys));
  if (announcer) {
    MutationBroadcastPlan plan;
    plan.index_generation = index.generation();
    plan.tags = true;
    announcer->announce(plan);
  }
  return std::move(*cleared);
}

}  // namespace orvane::domain::mutation
