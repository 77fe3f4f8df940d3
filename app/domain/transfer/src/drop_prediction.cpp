// The drop prediction of the import dialog.
#include "domain_transfer/drop_prediction.h"

#include <optional>
#include <set>
#include <tuple>

#include "base/logging.h"
#include "base/result.h"
#include "database/db.h"
#include "database/libraries.h"
#include "domain_transfer/carry_over.h"
#include "domain_transfer/library_io_error.h"
#include "domain_transfer/library_replacement.h"
#include "domain_transfer/match_keep.h"

namespace orvane::domain::transfer {
namespace {

namespace dbs = infra::database;
namespace fs = std::filesystem;

// (kind: 0 member, 1 checked; list id or 0; file id)
using FileRef = std::tuple<int, std::int64_t, std::uint32_t>;

// Lost references, split by cause: the new bundle has no matching file, or the older copy's
// catalogue was missing so nothing could be matched.
struct Counters {
  std::uint32_t dropped = 0, old_missing = 0;
};

// What a bundle would leave behind once imported, kept so that the next bundle in the same call
// can be checked against it. The file ids in carried belong to the matching database, so the two
// are useful only together.
struct PlannedImport {
  std::optional<dbs::Connection> matching;
  std::set<FileRef> carried;
  std::string fingerprint, original_uuid;
};

// Saturates at 4294967295 instead of wrapping round to 0.
void bump(std::uint32_t& n) {
  if (n < 0xFFFFFFFFu) ++n;
}

// Fits a database integer into the 32-bit file id: -5 becomes 0 and 5000000000 becomes 4294967295.
std::uint32_t clamp_id(std::int64_t v) {
  if (v < 0) return 0;
  return v > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

// Translates each reference to the new file id, or counts it as lost. Since carried is a set, two
// old files of list 7 that map to the same new file 20 leave the single entry (0, 7, 20), and
// neither counts as lost.
void count_lost_refs(const std::vector<FileRef>& refs, const FileCarryMap& map,
                     std::set<FileRef>& carried, Counters& counters) {
  std::uint32_t& lost = map.old_meta_missing ? counters.old_missing : counters.dropped;
  for (const auto& [kind, list, file] : refs) {
    if (auto to = map.new_id(file)) {
      carried.insert({kind, list, *to});
    } else {
      bump(lost);
    }
  }
}

// Collects list members first and checked files second. Checked entries belong to no list, so
// their list id is 0 and the kind alone tells them from members.
Result<std::vector<FileRef>, dbs::DbError> read_refs(dbs::Db& db, std::uint32_t library_id) {
  return dbs::db::with_core(
      db, [&](dbs::Connection& c) -> Result<std::vector<FileRef>, dbs::DbError> {
        std::vector<FileRef> out;
        ORVANE_TRY_ASSIGN(auto members,
                      c.prepare("SELECT list_id, file_id FROM list_items WHERE library_id = ?1"));
        ORVANE_TRY(members.bind(1, std::int64_t{library_id}));
        for (;;) {
          ORVANE_TRY_ASSIGN(bool row, members.step());
          if (!row) break;
          ORVANE_TRY_ASSIGN(auto list, members.get_i64(0));
          ORVANE_TRY_ASSIGN(auto file, members.get_i64(1));
          out.emplace_back(0, list, clamp_id(file));
        }
        ORVANE_TRY_ASSIGN(auto checked,
                      c.prepare("SELECT file_id FROM check_entries WHERE library_id = ?1"));
        ORVANE_TRY(checked.bind(1, std::int64_t{library_id}));
        for (;;) {
          ORVANE_TRY_ASSIGN(bool row, checked.step());
          if (!row) break;
          ORVANE_TRY_ASSIGN(auto file, checked.get_i64(0));
          out.emplace_back(1, 0, clamp_id(file));
        }
        return out;
      });
}

// Tells a database fault from an id without a library: the first passes on the fault's own text,
// the second names the id.
Result<std::string, LibraryIoError> uuid_by_id(dbs::Db& db, std::uint32_t id) {
  auto uuid = dbs::require_library_uuid(db, id);
  if (uuid) return std::move(*uuid);
  if (const auto* fault = uuid.error().db()) return unexpected(LibraryIoError::message(fault->display()));
  return unexpected(LibraryIoError::message("library id " + std::to_string(id) + " not found"));
}

// One bundle; `counted` and `planned` are the call's.
Result<DropPrediction, LibraryIoError> predict_one(dbs::Db& db, const fs::path& bundle,
                                                   bool exclude_missing,
                                                   std::set<std::uint32_t>& counted,
                                                   std::vector<PlannedImport>& planned) {
  // Needs the record that an earlier match of this bundle left; without one there is nothing to
  // predict from and the call fails.
  auto keep = find_match_keep_fields(bundle);
  if (!keep) return unexpected(LibraryIoError::message("照合の控えがありません"));
  std::error_code ec;
  const auto size = fs::file_size(bundle, ec);
  if (ec) return unexpected(LibraryIoError::io(ec));
  const auto modified = fs::last_write_time(bundle, ec);
  if (ec) return unexpected(LibraryIoError::io(ec));
  // The record describes the file as it was when matched, so a different size or modification time
  // makes its fingerprints and sequence number unusable.
  if (size != keep->bundle_size || modified != keep->bundle_modified) {
    return unexpected(LibraryIoError::message("照合の後に .ovlib が変わりました"));
  }
  // The fingerprint the imported library would carry: leaving out missing files changes the set of
  // rows and so the value. The next bundle's manifest is compared with it.
  const std::string fingerprint =
      exclude_missing ? keep->fingerprint_present : keep->fingerprint_all;
  PlannedImport self;
  self.fingerprint = fingerprint;
  self.original_uuid = keep->original_uuid;
  Counters counters;
  // Called just before a mapping needs it, so a bundle with no references to carry builds no
  // matching database and self.matching stays empty.
  auto matching = [&]() {
    return build_matching_db(self.matching, bundle, keep->seq, exclude_missing);
  };

  auto older = list_older_copies(db, keep->manifest_fingerprint, keep->original_uuid);
  if (!older) return unexpected(LibraryIoError(older.error()));
  for (const auto& copy : *older) {
    // The set spans the whole call. A copy already counted for an earlier bundle would be gone by
    // now, and its surviving references are in that plan's carried set, so counting it again would
    // report the same loss twice.
    if (!counted.insert(copy.library_id).second) continue;
    auto uuid = uuid_by_id(db, copy.library_id);
    ORVANE_TRY(uuid);
    const fs::path old_meta = db.data_dir() / "libs" / *uuid / "meta.db";
    auto refs = read_refs(db, copy.library_id);
    if (!refs) return unexpected(LibraryIoError(refs.error()));
    if (refs->empty()) continue;
    auto files = matching();
    ORVANE_TRY(files);
    auto map = dbs::db::with_core(db, [&](dbs::Connection& core) {
      return map_referenced_files(core, copy.library_id, old_meta, **files);
    });
    if (!map) return unexpected(LibraryIoError(map.error()));
    count_lost_refs(*refs, *map, self.carried, counters);
  }
  // Only the bundle examined just before can still be found: every earlier
  // plan leaves the list here.
  auto earlier = std::move(planned);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before the new plan
  // goes in.
  planned.clear();
  for (auto& e : earlier) {
    // The same two tests, content fingerprint or original uuid, that identify an older copy,
    // applied to a library that so far exists only as a plan.
    const bool replaces =
        (keep->manifest_fingerprint && *keep->manifest_fingerprint == e.fingerprint) ||
        keep->original_uuid == e.original_uuid;
    if (!replaces || !e.matching || e.carried.empty()) continue;
    auto files = matching();
    ORVANE_TRY(files);
    // Goes from the earlier plan's file ids to relative paths and from there to ids in this
    // bundle, because ids of two bundles cannot be compared directly.
    std::set<std::uint32_t> ids;
    for (const auto& ref : e.carried) ids.insert(std::get<2>(ref));
    auto paths = read_relative_paths(*e.matching, ids);
    if (!paths) return unexpected(LibraryIoError(paths.error()));
    auto map = match_files_by_path(**files, *paths);
    if (!map) return unexpected(LibraryIoError(map.error()));
    std::vector<FileRef> refs(e.carried.begin(), e.carried.end());
    count_lost_refs(refs, *map, self.carried, counters);
  }
  planned.push_back(std::move(self));
  return DropPrediction{counters.dropped, counters.old_missing, false};
}

}  // namespace

// Gives one prediction per bundle, in the same order. The bundles are treated as imported one
// after the other, so counted and planned carry what earlier ones did to the later ones.
std::vector<DropPrediction> predict_drops(dbs::Db& db, const std::vector<fs::path>& bundles,
                                          bool exclude_missing) {
  std::vector<DropPrediction> out;
  out.reserve(bundles.size());
  std::set<std::uint32_t> counted;
  std::vector<PlannedImport> planned;
  for (const auto& bundle : bundles) {
    // A bundle's count depends on the plans before it, and a failed predict_one may have left that
    // shared state half updated. Once one is unknown, the rest are too.
    if (!out.empty() && out.back().unknown) {
      out.push_back(DropPrediction{0, 0, true});
      continue;
    }
    auto one = predict_one(db, bundle, exclude_missing, counted, planned);
    if (!one) {
      logging::record(logging::Level::Warn, "orvane::domain::library_io::import",
                      "取り込む前の予告: コレクションから外れる件数を確かめられませんでした",
                      {{"error", one.error().display()}, {"ovlib", bundle.string()}});
      out.push_back(DropPrediction{0, 0, true});
      continue;
    }
    out.push_back(*one);
  }
  return out;
}

}  // namespace orvane::domain::transfer
