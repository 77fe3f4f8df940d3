/*
 * Attaches tags to sounds or detaches them, library by library, and reports the links that
 * changed. predict_tag_changes reads and lists what would change, while apply_file_tag_changes
 * writes and lists what did; both take the same arguments and walk the targets in the same way.
 * Attaching a tag also removes the tags in its lineage from the sound. stamp_tag_uuids adds uuids
 * to such a list, and revert_tag_changes plays one back through the tag attachment code.
 * apply_tag_changes runs a whole change as one journalled step.
 */
#include <algorithm>
#include <set>

#include "base/logging.h"
#include "database/catalogue_attempts.h"
#include "database/libraries.h"
#include "base/result.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/sound_changes.h"
#include "domain_mutation/tag_change.h"
#include "domain_tags/tag_attachments.h"
#include "library_groups.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Statement;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::sound";

std::vector<LibraryGroup<SoundTarget>> group_targets(const std::vector<SoundTarget>& targets) {
  return group_by_library(targets, [](const SoundTarget& t) { return std::pair{t.library_id, t.file_id}; });
}

// Only the presence of a row matters, so the selected value is never read. The reset lets callers
// prepare the statement once and use it for each file.
Result<bool, DbError> has_row(Statement& stmt, std::int64_t a) {
  stmt.reset();
  ORVANE_TRY(stmt.bind(1, a));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  return row;
}

Result<bool, DbError> has_row(Statement& stmt, std::int64_t a, std::int64_t b) {
  stmt.reset();
  ORVANE_TRY(stmt.bind(1, a));
  ORVANE_TRY(stmt.bind(2, b));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  return row;
}

// Drops tag ids that have no row in tags, keeping the order of the rest. A tag deleted since the
// request is thus ignored rather than linked.
Result<std::vector<std::uint32_t>, DbError> existing_tags(Connection& c, const std::vector<std::uint32_t>& tags) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT EXISTS(SELECT 1 FROM tags WHERE id = ?1)"));
  std::vector<std::uint32_t> kept;
  for (std::uint32_t tag : tags) {
    stmt.reset();
    ORVANE_TRY(stmt.bind(1, std::int64_t{tag}));
    // EXISTS always yields exactly one row, holding 0 or 1, so the step result needs no check and
    // the answer is in column 0.
    ORVANE_TRY(stmt.step());
    ORVANE_TRY_ASSIGN(bool exists, stmt.get_bool(0));
    if (exists) kept.push_back(tag);
  }
  return kept;
}

// Returns a reference, so the empty case needs a static vector; a local one would be gone once the
// function returned. A tag missing from the map has no lineage to remove.
const std::vector<std::uint32_t>& lineage_of(const TagLineage& lineage, std::uint32_t tag) {
  static const std::vector<std::uint32_t> kNone;
  auto it = lineage.find(tag);
  return it == lineage.end() ? kNone : it->second;
}

// The ids are cast to the signed types of the record. The uuid stays empty until stamp_tag_uuids
// fills it in.
TagChange change(std::uint32_t library, std::int64_t file, std::uint32_t tag, bool attached) {
  return TagChange{static_cast<std::int32_t>(library), file, static_cast<std::int32_t>(tag), attached, std::nullopt};
}

// Must follow the same rules as write_in_library, or the prediction would not match the write. Say
// tag 7 has lineage {3} and is attached to a sound that carries 3: the result is 3 detached, then
// 7 attached.
Result<std::vector<TagChange>, DbError> predict_in_library(Connection& c, std::uint32_t library,
                                                           const std::vector<SoundTarget>& files,
                                                           const std::vector<std::uint32_t>& tags,
                                                           const TagLineage& lineage, bool attach) {
  std::vector<TagChange> out;
  ORVANE_TRY_ASSIGN(auto file_exists, c.prepare("SELECT 1 FROM lib.files WHERE id = ?1"));
  ORVANE_TRY_ASSIGN(auto linked, c.prepare("SELECT 1 FROM lib.file_tags WHERE file_id = ?1 AND tag_id = ?2"));
  ORVANE_TRY_ASSIGN(auto kept, existing_tags(c, tags));
  for (const SoundTarget& t : files) {
    ORVANE_TRY_ASSIGN(bool exists, has_row(file_exists, t.file_id));
    if (!exists) continue;
    for (std::uint32_t tag : kept) {
      // Detaching leaves the lineage alone, since taking a tag off does not conflict with its
      // relatives.
      if (attach) {
        for (std::uint32_t other : lineage_of(lineage, tag)) {
          ORVANE_TRY_ASSIGN(bool on, has_row(linked, t.file_id, other));
          if (on) out.push_back(change(library, t.file_id, other, false));
        }
      }
      ORVANE_TRY_ASSIGN(bool on, has_row(linked, t.file_id, tag));
      // A change is due only when the present state differs from the wanted one: not linked when
      // attaching, or linked when detaching.
      if (on != attach) out.push_back(change(library, t.file_id, tag, attach));
    }
  }
  return out;
}

// The two lists differ on purpose: a sound that already had the wanted tags appears in sounds but
// adds nothing to changes.
struct LibraryTagWrite {
  std::vector<TagChange> changes;
  std::vector<SoundTarget> sounds;  // the targets that have a row, each once
};

// All files of one library share a transaction. Changes are taken from the row counts of the
// statements, so a link that was already in the wanted state is not recorded and a later undo will
// not touch it.
Result<LibraryTagWrite, DbError> write_in_library(Connection& c, std::uint32_t library,
                                                  const std::vector<SoundTarget>& files,
                                                  const std::vector<std::uint32_t>& tags,
                                                  const TagLineage& lineage, bool attach) {
  LibraryTagWrite result;
  std::vector<TagChange>& out = result.changes;
  std::set<std::int64_t> seen;
  // It reads before it writes: the catalogue is held for writing from the start.
  ORVANE_TRY_ASSIGN(auto tx, infra::database::begin_catalogue_write(c));
  ORVANE_TRY_ASSIGN(auto file_exists, c.prepare("SELECT 1 FROM lib.files WHERE id = ?1"));
  ORVANE_TRY_ASSIGN(auto insert, c.prepare("INSERT OR IGNORE INTO lib.file_tags (file_id, tag_id) VALUES (?1, ?2)"));
  ORVANE_TRY_ASSIGN(auto remove, c.prepare("DELETE FROM lib.file_tags WHERE file_id = ?1 AND tag_id = ?2"));
  // Read inside the transaction, so the tag check and the link writes belong to the same unit of
  // work.
  ORVANE_TRY_ASSIGN(auto kept, existing_tags(c, tags));
  // Both statements take the file as ?1 and the tag as ?2, so one helper serves them. It returns
  // true only if a row changed; an insert that was ignored returns false.
  auto run = [](Statement& stmt, std::int64_t file, std::uint32_t tag) -> Result<bool, DbError> {
    stmt.reset();
    ORVANE_TRY(stmt.bind(1, file));
    ORVANE_TRY(stmt.bind(2, std::int64_t{tag}));
    ORVANE_TRY_ASSIGN(auto changed, stmt.execute());
    return changed > 0;
  };
  for (const SoundTarget& t : files) {
    ORVANE_TRY_ASSIGN(bool exists, has_row(file_exists, t.file_id));
    if (!exists) continue;
    // A file given twice is processed twice but listed once. The second pass over the tags
    // normally finds nothing left to change.
    if (seen.insert(t.file_id).second) result.sounds.push_back(t);
    for (std::uint32_t tag : kept) {
      if (attach) {
        // Relatives are removed before the tag is added, and the changes are recorded in that same
        // order.
        for (std::uint32_t other : lineage_of(lineage, tag)) {
          ORVANE_TRY_ASSIGN(bool removed, run(remove, t.file_id, other));
          if (removed) out.push_back(change(library, t.file_id, other, false));
        }
        ORVANE_TRY_ASSIGN(bool added, run(insert, t.file_id, tag));
        if (added) out.push_back(change(library, t.file_id, tag, true));
      } else {
        ORVANE_TRY_ASSIGN(bool removed, run(remove, t.file_id, tag));
        if (removed) out.push_back(change(library, t.file_id, tag, false));
      }
    }
  }
  // Nothing is reported unless the commit succeeds; an error on any line above returns without it.
  ORVANE_TRY(tx.commit());
  return result;
}

}  // namespace

// A library that is not found is skipped without a trace, but a read error ends the whole
// prediction. apply_file_tag_changes differs: it lists both cases as failures and carries on.
Result<std::vector<TagChange>, DbError> predict_tag_changes(Db& database, const std::vector<SoundTarget>& targets,
                                                            const std::vector<std::uint32_t>& tags,
                                                            const TagLineage& lineage, bool attach) {
  std::vector<TagChange> out;
  if (targets.empty() || tags.empty()) return out;
  auto groups = group_targets(targets);
  ORVANE_TRY_ASSIGN(auto libraries, infra::database::load_libraries_by_ids(database, library_ids_of(groups)));
  for (const auto& group : groups) {
    auto lib = libraries.find(group.library_id);
    if (lib == libraries.end()) continue;
    ORVANE_TRY_ASSIGN(auto changes, db::with_library(database, lib->second.uuid, [&](Connection& c) {
                    return predict_in_library(c, group.library_id, group.items, tags, lineage, attach);
                  }));
    out.insert(out.end(), changes.begin(), changes.end());
  }
  return out;
}

// Success does not mean that every library was written. The caller has to read failures, which
// names each library left out; a library appears there or contributes its changes, not both.
Result<TagWriteResult, DbError> apply_file_tag_changes(Db& database, const std::vector<SoundTarget>& targets,
                                                       const std::vector<std::uint32_t>& tags,
                                                       const TagLineage& lineage, bool attach) {
  TagWriteResult result;
  if (targets.empty() || tags.empty()) return result;
  auto groups = group_targets(targets);
  ORVANE_TRY_ASSIGN(auto libraries, infra::database::load_libraries_by_ids(database, library_ids_of(groups)));
  {
    std::vector<std::string> uuids;
    for (const auto& [id, library] : libraries) uuids.push_back(library.uuid);
    // One found held leaves every library unwritten (listed busy) for the
    // change to run again once it is free.
    if (auto first = infra::database::try_catalogues_first(database, std::move(uuids)); !first) {
      // No library has been written yet, so every group is listed with the same message and the
      // change can be repeated as a whole.
      for (const auto& group : groups) result.failures.push_back({group.library_id, first.error().display()});
      return result;
    }
  }
  for (const auto& group : groups) {
    auto lib = libraries.find(group.library_id);
    if (lib == libraries.end()) {
      result.failures.push_back({group.library_id, std::string(kLibraryGone)});
      continue;
    }
    // Each library commits on its own. If the second of three fails, the first stays written and
    // the third is still tried.
    auto written = db::with_library_mut_existing(database, lib->second.uuid, [&](Connection& c) {
      return write_in_library(c, group.library_id, group.items, tags, lineage, attach);
    });
    if (!written) {
      result.failures.push_back({group.library_id, written.error().display()});
      continue;
    }
    result.changes.insert(result.changes.end(), written->changes.begin(), written->changes.end());
    result.written.insert(result.written.end(), written->sounds.begin(), written->sounds.end());
  }
  return result;
}

// Takes the list by value and returns the same entries in the same order, with only tag_uuid
// replaced.
Result<std::vector<TagChange>, DbError> stamp_tag_uuids(Db& database, std::vector<TagChange> changes) {
  if (changes.empty()) return changes;
  // The set removes repeats, so the lookup gets each tag id once however many sounds share it.
  std::set<std::int32_t> ids;
  for (const TagChange& c : changes) ids.insert(c.tag_id);
  ORVANE_TRY_ASSIGN(auto uuids, tags::tag_uuid_by_id(database, ids));
  for (TagChange& c : changes) {
    auto it = uuids.find(c.tag_id);
    // An id without a known uuid gets an empty value, which also overwrites one set earlier.
    c.tag_uuid = it == uuids.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  return changes;
}

// Returns the changes that were really applied, which compensate_sound_ops needs to bring the
// index in line.
Result<std::vector<TagChange>, std::string> revert_tag_changes(Db& database, const std::vector<TagChange>& changes) {
  auto reverted = tags::apply_tag_attachments(database, changes);
  if (!reverted) return unexpected(reverted.error().display());
  // A single skipped pair makes the whole call an error, although other pairs may already have
  // been applied. The applied list is then not returned.
  if (reverted->skipped > 0) {
    return unexpected("tag rollback could not revert " + std::to_string(reverted->skipped) +
                      " pairs (library failure?)");
  }
  return std::move(reverted->applied);
}

// Gives change_tags the caller's session and sequence number. On success the outcome can still
// carry failures for single libraries next to the record, so both must be looked at.
Result<TagApplyOutcome, SoundOpFailure> apply_tag_changes(Db& database, JournalSession& session,
                                                          search_index::SearchIndexState& index, std::uint32_t seq,
                                                          const std::vector<SoundTarget>& targets,
                                                          const std::vector<std::uint32_t>& tags,
                                                          const TagLineage& lineage, bool attach) {
  auto changed = change_tags(database, index, TagChangeRequest{targets, tags, lineage, attach},
                             Journalling::step(session, seq));
  if (!changed) return unexpected(std::move(changed.error()));
  return TagApplyOutcome{std::move(changed->failures), changed->record(), attach};
}

}  // namespace orvane::domain::mutation
