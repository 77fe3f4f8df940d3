// Root-matching readers and checks.
#include "database/root_matching.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include "base/logging.h"
#include "base/result.h"
#include "database/root_resolver.h"


namespace orvane::infra::database {

// Libraries without a root path are left out, and the order is whatever SQLite returns. One
// unreadable row fails the whole load, so a caller does not get a partial list.
Result<std::vector<LibraryRootRecord>, IoError> load_libraries_for_root_match(Db& db) {
  auto rows = db::with_core(db, [](Connection& c) -> Result<std::vector<LibraryRootRecord>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT id, uuid, display_name, root_path, root_fs_id FROM libraries WHERE root_path IS "
        "NOT NULL AND root_path <> ''"));
    std::vector<LibraryRootRecord> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      LibraryRootRecord r;
      ORVANE_TRY_ASSIGN(r.id, stmt.get_u32(0));
      ORVANE_TRY_ASSIGN(r.uuid, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(r.display_name, stmt.get_text(2));
      ORVANE_TRY_ASSIGN(r.root_path, stmt.get_text(3));
      // NULL stays an empty optional here; backfill_root_fs_ids picks the libraries to fill by it.
      // load_rooted_libraries turns the same NULL into an empty string.
      ORVANE_TRY_ASSIGN(r.root_fs_id, stmt.get_opt_text(4));
      out.push_back(std::move(r));
    }
    return out;
  });
  if (!rows) {
    // The error code is left empty: the cause is a database error, carried only in the text.
    return unexpected(IoError{{}, "could not read the libraries: " + rows.error().display()});
  }
  return std::move(*rows);
}

// Writes only where no identity is stored yet, so one already recorded is not replaced, even if it
// was written after the caller read its list. Updating no row is still a success.
Result<void, DbError> store_root_fs_id(Db& db, std::uint32_t library_id, std::string_view identity) {
  return db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("UPDATE libraries SET root_fs_id = ?1 WHERE id = ?2 AND root_fs_id IS NULL"));
    ORVANE_TRY(st.bind(1, identity));
    ORVANE_TRY(st.bind(2, std::int64_t{library_id}));
    ORVANE_TRY(st.execute());
    return {};
  });
}

// Gives an identity to libraries that have a root path but none stored. Each one is written by its
// own call, so a failure at one library does not hold up the rest; only a failed load ends the
// whole run.
Result<std::uint32_t, IoError> backfill_root_fs_ids(Db& db) {
  ORVANE_TRY_ASSIGN(auto libraries, load_libraries_for_root_match(db));
  std::uint32_t filled = 0;
  for (const auto& library : libraries) {
    if (library.root_fs_id) continue;
    auto root = resolve_library_root(db.root_resolver(), library.uuid, library.root_path);
    // A root that cannot be resolved or read now, such as one on a drive that is not mounted,
    // keeps its NULL and is tried again on the next call.
    if (!root || root->empty()) continue;
    auto identity = read_file_identity(*root);
    if (!identity) continue;
    if (auto stored = store_root_fs_id(db, library.id, *identity); !stored) {
      logging::record(logging::Level::Warn, "orvane", "ライブラリのルートの ID を保存できませんでした: " + stored.error().display(),
                      {{"library_id", std::to_string(library.id)}});
    }
    ++filled;
  }
  return filled;
}

// The same libraries as load_libraries_for_root_match, but ordered by id and with an absent
// identity as an empty string.
Result<std::vector<RootedLibrary>, DbError> load_rooted_libraries(Db& db) {
  return db::with_core(db, [](Connection& c) -> Result<std::vector<RootedLibrary>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT id, uuid, display_name, COALESCE(root_path, ''), COALESCE(root_fs_id, '') FROM libraries\n"
        "             WHERE root_path IS NOT NULL AND root_path <> '' ORDER BY id"));
    std::vector<RootedLibrary> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      RootedLibrary r;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      r.id = static_cast<std::uint32_t>(id);
      ORVANE_TRY_ASSIGN(r.uuid, stmt.get_text(1));
      ORVANE_TRY_ASSIGN(r.display_name, stmt.get_text(2));
      ORVANE_TRY_ASSIGN(r.root_path, stmt.get_text(3));
      ORVANE_TRY_ASSIGN(r.root_fs_id, stmt.get_text(4));
      out.push_back(std::move(r));
    }
    return out;
  });
}

// Picks up to `n` files spread evenly over the id range, without walking the table. There is no
// chance in it: an unchanged catalogue gives the same files again. With few files or large gaps in
// the ids, fewer than `n` come back.
Result<std::vector<SampledFile>, DbError> library_file_id_span(Connection& conn, int n,
                                                               bool midpoints) {
  ORVANE_TRY_ASSIGN(auto range, conn.prepare(
      "SELECT COUNT(*), COALESCE(MIN(id), 0), COALESCE(MAX(id), 0) FROM files"));
  // An aggregate without GROUP BY yields exactly one row, so the result of the step need not be
  // looked at.
  ORVANE_TRY(range.step());
  ORVANE_TRY_ASSIGN(auto count, range.get_i64(0));
  ORVANE_TRY_ASSIGN(auto min_id, range.get_i64(1));
  ORVANE_TRY_ASSIGN(auto max_id, range.get_i64(2));
  std::vector<SampledFile> out;
  if (count == 0) return out;
  // The first file at or above the wanted id, so a target that falls in a gap left by deleted
  // files moves up to the next one.
  ORVANE_TRY_ASSIGN(auto pick, conn.prepare(
      "SELECT id, relative_path, size_bytes, sample_rate, channels, bit_depth, total_samples "
      "FROM files WHERE id >= ?1 ORDER BY id LIMIT 1"));
  for (int j = 0; j < n; ++j) {
    // In 128 bits, because ids may lie as far apart as 64 bits allow, and the distance is
    // multiplied before it is divided.
    __int128 span = static_cast<__int128>(max_id) - min_id;
    // For ids 1 to 101 and n = 5, the even points are 1, 26, 51, 76, 101 and the midpoints 11, 31,
    // 51, 71, 91. With n = 1 the even form takes the lowest id instead of dividing by zero.
    __int128 target = midpoints ? min_id + span * (2 * j + 1) / (2 * n)
                                : min_id + (n > 1 ? span * j / (n - 1) : 0);
    target = std::clamp<__int128>(target, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max());
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    pick.reset();
    ORVANE_TRY(pick.bind(1, static_cast<std::int64_t>(target)));
    ORVANE_TRY_ASSIGN(bool row, pick.step());
    // A target does not exceed max_id, so no row here means the highest files went away after the
    // range was read.
    if (!row) continue;
    SampledFile f;
    ORVANE_TRY_ASSIGN(f.id, pick.get_i64(0));
    // Targets only rise, so a repeat can only be the last file taken. With ids 1 and 100 and n = 3
    // the targets 1, 50, 100 find 1, 100, 100, and the second 100 is dropped.
    if (!out.empty() && out.back().id == f.id) continue;
    ORVANE_TRY_ASSIGN(f.relative_path, pick.get_text(1));
    ORVANE_TRY_ASSIGN(f.size_bytes, pick.get_i64(2));
    ORVANE_TRY_ASSIGN(f.sample_rate, pick.get_opt_i64(3));
    ORVANE_TRY_ASSIGN(f.channels, pick.get_opt_i64(4));
    ORVANE_TRY_ASSIGN(f.bit_depth, pick.get_opt_i64(5));
    ORVANE_TRY_ASSIGN(f.total_samples, pick.get_opt_i64(6));
    out.push_back(std::move(f));
  }
  return out;
}

// The quick form takes three files and leaves top_folders empty. The thorough form takes five, and
// reads five more at the midpoints just for the names of their top folders; those files are not
// added to the samples.
Result<LibrarySample, DbError> sample_library_files(Connection& conn, bool thorough) {
  LibrarySample sample;
  ORVANE_TRY_ASSIGN(sample.samples, library_file_id_span(conn, thorough ? 5 : 3, false));
  if (thorough) {
    ORVANE_TRY_ASSIGN(auto extra, library_file_id_span(conn, 5, true));
    for (const auto& f : extra) {
      auto slash = f.relative_path.find('/');
      // A file directly in the root has no top folder to name.
      if (slash == std::string::npos) continue;
      std::string top = f.relative_path.substr(0, slash);
      if (std::find(sample.top_folders.begin(), sample.top_folders.end(), top) ==
          sample.top_folders.end()) {
        sample.top_folders.push_back(std::move(top));
      }
    }
  }
  return sample;
}

// Goes from the cheapest check to the dearest and stops at the precision asked for: existence,
// then size, then the audio properties. When no spelling of the name is found, locate_library_file
// still returns the stored path, and the stat here reports it missing.
FileCheckOutcome check_sampled_file(const std::filesystem::path& root, const SampledFile& sample,
                                    MatchPrecision precision, const AudioProbe& probe) {
  auto path = locate_library_file(root, sample.relative_path);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Missing is said only when the system reports that nothing is there. Other failures, such as
    // a folder without permission, prove no absence and count as Differs. errno must be read
    // before another call can change it.
    return errno == ENOENT || errno == ENOTDIR ? FileCheckOutcome::Missing
                                               : FileCheckOutcome::Differs;
  }
  if (!S_ISREG(st.st_mode)) return FileCheckOutcome::Differs;
  if (precision == MatchPrecision::Exists) return FileCheckOutcome::Present;
  if (static_cast<std::int64_t>(st.st_size) != sample.size_bytes) return FileCheckOutcome::Differs;
  if (precision == MatchPrecision::Size) return FileCheckOutcome::Present;
  auto info = probe ? probe(path) : std::nullopt;
  if (!info) {
    // No audio information, from lack of a probe or from its failure. If the catalogue has a
    // sample rate or length, the file cannot be confirmed and counts as Differs; with neither
    // recorded, the matching size is enough.
    return sample.sample_rate || sample.total_samples ? FileCheckOutcome::Differs
                                                      : FileCheckOutcome::Present;
  }
  // A property the catalogue does not hold cannot differ. A stored 44100 against a probed 48000
  // does; NULL against 48000 does not.
  auto differs = [](const std::optional<std::int64_t>& stored, std::int64_t probed) {
    return stored && *stored != probed;
  };
  if (differs(sample.sample_rate, info->sample_rate) || differs(sample.channels, info->channels) ||
      differs(sample.bit_depth, info->bit_depth) ||
      differs(sample.total_samples, info->total_samples)) {
    return FileCheckOutcome::Differs;
  }
  return FileCheckOutcome::Present;
}

}  // namespace orvane::infra::database
