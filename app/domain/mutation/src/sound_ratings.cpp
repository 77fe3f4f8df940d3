/*
 * Writes sound ratings library by library and takes them back. write_rating groups its targets by
 * library, checks that the catalogues can be had, then runs one transaction per library and
 * collects failures beside the successes. restore_ratings turns recorded changes into write_rating
 * calls, one for each distinct value. compensate_sound_ops walks a list of records backwards and
 * restores tags and ratings in the database first, then in the search index.
 */
#include <map>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/catalogue_attempts.h"
#include "database/libraries.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/sound_changes.h"
#include "library_groups.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;
namespace si = search_index;

namespace {


// The sounds whose UPDATE changed one row, in order; all or nothing.
Result<std::vector<RatingTarget>, DbError> write_in_library(Connection& c, const std::vector<RatingTarget>& items,
                                                            std::uint8_t rating) {
  std::vector<RatingTarget> written;
  ORVANE_TRY_ASSIGN(auto tx, infra::database::begin_catalogue_write(c));
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("UPDATE files SET rating = ?1 WHERE id = ?2"));
  for (const RatingTarget& t : items) {
    // The statement is prepared once and reused, so it must be reset before new values are bound.
    stmt.reset();
    ORVANE_TRY(stmt.bind(1, std::int64_t{rating}));
    ORVANE_TRY(stmt.bind(2, t.file_id));
    ORVANE_TRY_ASSIGN(auto changed, stmt.execute());
    // A file id without a row changes nothing and is left out without an error. For targets 4, 9
    // and 12 where 9 has no row, the result holds 4 and 12.
    if (changed == 1) written.push_back(t);
  }
  // The list is returned only after the commit. An error in any earlier step leaves before this
  // line, so no sound is reported as written.
  ORVANE_TRY(tx.commit());
  return written;
}

}  // namespace

// A DbError is returned only for a bad rating or a failed library lookup. Trouble with a library
// goes into failures instead, so a caller must check that list even when the result is a success.
Result<RatingWriteOutcome, DbError> write_rating(Db& database, const std::vector<RatingTarget>& targets,
                                                 std::uint8_t rating) {
  // The type is unsigned, so only the upper bound needs a test. It precedes the empty check, so a
  // rating of 6 is refused even without targets.
  if (rating > 5) return unexpected(DbError::other("rating は 0-5 の範囲です: " + std::to_string(rating)));
  RatingWriteOutcome outcome;
  if (targets.empty()) return outcome;
  auto groups =
      group_by_library(targets, [](const RatingTarget& t) { return std::pair{t.library_id, t.file_id}; });
  ORVANE_TRY_ASSIGN(auto libraries, infra::database::load_libraries_by_ids(database, library_ids_of(groups)));
  {
    std::vector<std::string> uuids;
    for (const auto& [id, library] : libraries) uuids.push_back(library.uuid);
    // One found held leaves every library unwritten (listed busy) for the
    // change to run again once it is free.
    if (auto first = infra::database::try_catalogues_first(database, std::move(uuids)); !first) {
      // Every group gets the same message, including groups whose library was not found.
      for (const auto& group : groups) outcome.failures.push_back({group.library_id, first.error().display()});
      return outcome;
    }
  }
  for (const auto& group : groups) {
    auto lib = libraries.find(group.library_id);
    if (lib == libraries.end()) {
      outcome.failures.push_back({group.library_id, std::string(kLibraryGone)});
      continue;
    }
    // Each library has its own transaction. A failure here is listed and the loop goes on, and
    // libraries written earlier keep their new rating.
    auto written = db::with_library_mut(database, lib->second.uuid,
                                        [&](Connection& c) { return write_in_library(c, group.items, rating); });
    if (!written) {
      outcome.failures.push_back({group.library_id, written.error().display()});
      continue;
    }
    outcome.written_libraries.push_back(group.library_id);
    for (const RatingTarget& t : *written) {
      // The ordinal leads the caller back to its own target, while the pair beside it names the
      // stored sound.
      outcome.written_ordinals.push_back(t.ordinal);
      outcome.written.push_back({t.library_id, t.file_id});
    }
  }
  return outcome;
}

// Changes are grouped by the value to write. Old ratings 3, 5 and 3 give two calls: 3 for two
// sounds, then 5 for one. The first call with a failure ends the restore, and values written
// before it stay written.
Result<void, std::string> restore_ratings(Db& database, const std::vector<RatingChange>& changes, bool use_old) {
  std::map<std::uint8_t, std::vector<RatingTarget>> by_value;
  for (const RatingChange& c : changes) {
    // The ordinal is 0 for all targets because the returned ordinals are not read here.
    by_value[use_old ? c.old_rating : c.new_rating].push_back({c.file_id, c.library_id, 0});
  }
  for (const auto& [value, targets] : by_value) {
    auto written = write_rating(database, targets, value);
    if (!written) return unexpected(written.error().display());
    if (!written->failures.empty()) {
      return unexpected("rating write failed for " + std::to_string(written->failures.size()) + " libraries");
    }
  }
  return {};
}

Result<void, std::string> compensate_sound_ops(Db& database, si::SearchIndexState& index,
                                               const std::vector<OpRecord>& records) {
  std::vector<std::string> errors;
  // Later records may build on earlier ones, so the newest is undone first. An error is noted and
  // the walk continues, so one bad record does not keep the others from being restored. Records of
  // other kinds are passed over.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (const auto* tags = std::get_if<TagChanges>(&*it)) {
      auto reverted = revert_tag_changes(database, tags->changes);
      if (!reverted) {
        errors.push_back(reverted.error());
      } else if (auto indexed = apply_tag_changes_to_index(index, *reverted, true); !indexed) {
        errors.emplace_back(indexed.error().message);
      }
    } else if (const auto* ratings = std::get_if<Ratings>(&*it)) {
      if (auto restored = restore_ratings(database, ratings->changes, true); !restored) {
        errors.push_back(restored.error());
      } else if (auto indexed = apply_rating_changes_to_index(index, ratings->changes, true); !indexed) {
        errors.push_back(indexed.error());
      }
    }
  }
  if (errors.empty()) return {};
  std::string joined;
  for (const std::string& e : errors) joined += (joined.empty() ? "" : "; ") + e;
  return unexpected(joined);
}

}  // namespace orvane::domain::mutation
