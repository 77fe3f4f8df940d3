// Checking a staged catalogue's rows against the folder found for them, and
// pruning the staged databases to the rows that are kept.
#include <algorithm>

#include "database/paths.h"
#include "domain_transfer/library_import.h"
#include "domain_transfer/staged_database.h"

namespace orvane::domain::transfer {
namespace fs = std::filesystem;
namespace dbs = infra::database;

namespace {

// Counts are clamped, not wrapped: 5,000,000,000 rows would be reported as 4,294,967,295, while a
// plain cast would show a much smaller number.
std::uint32_t saturate(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu)); }

// Loads the whole catalogue into memory, since match_bundle_files uses it twice: once to find a
// root and once to check row by row. Ordering by id keeps the id lists and examples built from it
// in the same order on each run.
Result<std::vector<FileSample>, LibraryIoError> read_rows(dbs::Connection& meta) {
  auto st = meta.prepare(
      "SELECT id, relative_path, size_bytes, sample_rate, channels, bit_depth, total_samples FROM files ORDER BY id");
  if (!st) return unexpected(LibraryIoError(st.error()));
  std::vector<FileSample> rows;
  for (;;) {
    auto row = st->step();
    if (!row) return unexpected(LibraryIoError(row.error()));
    if (!*row) break;
    FileSample s;
    auto id = st->get_i64(0);
    auto path = st->get_text(1);
    auto size = st->get_i64(2);
    // These three columns are required, so one unreadable value ends the read with an error.
    if (!id) return unexpected(LibraryIoError(id.error()));
    if (!path) return unexpected(LibraryIoError(path.error()));
    if (!size) return unexpected(LibraryIoError(size.error()));
    s.id = *id;
    s.relative_path = std::move(*path);
    s.size_bytes = *size;
    // The audio columns are optional. A NULL and a failed read both end up as nullopt, and the row
    // is kept.
    s.sample_rate = st->get_opt_i64(3).value_or(std::nullopt);
    s.channels = st->get_opt_i64(4).value_or(std::nullopt);
    s.bit_depth = st->get_opt_i64(5).value_or(std::nullopt);
    s.total_samples = st->get_opt_i64(6).value_or(std::nullopt);
    rows.push_back(std::move(s));
  }
  return rows;
}

// Doubles each single quote so the path can stand inside an SQL string literal: /tmp/a'b becomes
// /tmp/a''b. The caller adds the outer quotes.
std::string quoted_path(const fs::path& p) {
  std::string out;
  for (char c : dbs::path_to_display_string(p)) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

}  // namespace

// Finds the folder that fits the rows, then sorts each row by what is on disk there. A result
// without a root means an empty catalogue or no fitting folder; neither is an error. A row that
// differs goes into neither id list, so with 7 present, 2 missing and 1 differing the result says
// total 10, matched 7, missing 2.
Result<BundleMatchResult, LibraryIoError> match_bundle_files(dbs::Connection& meta, const RootSearchOptions& options,
                                                             MatchPrecision precision,
                                                             const std::optional<std::string>& hint,
                                                             const std::function<bool()>& cancel,
                                                             const dbs::AudioProbe& probe, const MatchProgress& progress) {
  auto rows = read_rows(meta);
  ORVANE_TRY(rows);
  BundleMatchResult out;
  if (rows->empty()) return out;
  out.total = saturate(rows->size());
  // The total is 0 while searching, because how many folders will be visited is not known yet.
  if (progress) progress(MatchPhase::Searching, 0, 0);
  SearchProgress searching;
  if (progress) searching = [&](std::uint32_t n) { progress(MatchPhase::Searching, n, 0); };
  auto root = search_candidate_roots(options, build_root_probe(*rows, hint), searching, cancel);
  ORVANE_TRY(root);
  if (!*root) {
    // With no root there is nothing to compare, so the first three rows serve as examples of what
    // was looked for.
    for (std::size_t i = 0; i < rows->size() && i < 3; ++i) out.examples.push_back((*rows)[i].relative_path);
    return out;
  }
  out.root = **root;
  if (progress) progress(MatchPhase::Matching, 0, out.total);
  for (std::size_t i = 0; i < rows->size(); ++i) {
    // Cancel is polled at rows 0, 50, 100 and so on. Progress leaves out row 0, which was already
    // reported just before the loop.
    if (i % 50 == 0 && cancel && cancel()) return unexpected(LibraryIoError::cancelled());
    if (progress && i > 0 && i % 50 == 0) progress(MatchPhase::Matching, saturate(i), out.total);
    const auto& row = (*rows)[i];
    // Rows were checked when the bundle was verified; checked again here
    // because this is where a path meets the disk.
    auto verdict = is_safe_relative_path(row.relative_path)
                       ? dbs::check_sampled_file(*out.root, row, precision, probe)
                       : dbs::FileCheckOutcome::Differs;
    if (verdict == dbs::FileCheckOutcome::Present) {
      out.matched_ids.push_back(row.id);
      continue;
    }
    if (verdict == dbs::FileCheckOutcome::Missing) out.missing_ids.push_back(row.id);
    // Missing and differing rows share the three example slots, in id order.
    if (out.examples.size() < 3) out.examples.push_back(row.relative_path);
  }
  if (progress) progress(MatchPhase::Matching, out.total, out.total);
  out.matched = saturate(out.matched_ids.size());
  out.missing = saturate(out.missing_ids.size());
  return out;
}

// Deletes from the staged databases each row whose file id is not in kept. An empty kept list
// empties the tables, and a repeated id breaks the primary key and fails the whole call. The
// deletes are separate statements, so an error part way leaves the earlier ones done.
Result<void, LibraryIoError> prune_staged_bundle(const fs::path& staging, const std::vector<std::int64_t>& kept,
                                                 bool waveform_included) {
  auto meta = open_untrusted_database(staging / "meta.db");
  ORVANE_TRY(meta);
  auto run = [&](const std::string& sql) -> Result<void, LibraryIoError> {
    if (auto ok = meta->execute_batch(sql); !ok) return unexpected(LibraryIoError(ok.error()));
    return {};
  };
  // The table belongs to this connection's temp schema, so it never becomes part of meta.db, yet
  // attached databases can be filtered by it too. Its key cannot be NULL, which matters because
  // one NULL in the list would stop NOT IN from matching anything.
  if (auto ok = run("CREATE TEMP TABLE matched_ids (id INTEGER PRIMARY KEY)"); !ok) return ok;
  {
    // The statement and the transaction end with this block, since SQLite refuses to detach a
    // database while a transaction is open.
    auto insert = meta->prepare("INSERT INTO matched_ids (id) VALUES (?1)");
    if (!insert) return unexpected(LibraryIoError(insert.error()));
    auto tx = meta->begin();
    if (!tx) return unexpected(LibraryIoError(tx.error()));
    for (auto id : kept) {
      insert->reset();
      if (auto b = insert->bind(1, id); !b) return unexpected(LibraryIoError(b.error()));
      if (auto done = insert->execute(); !done) return unexpected(LibraryIoError(done.error()));
    }
    if (auto c = tx->commit(); !c) return unexpected(LibraryIoError(c.error()));
  }
  // Each delete compares with matched_ids and not with files, so the order of the three does not
  // change the outcome.
  for (const char* sql : {"DELETE FROM files WHERE id NOT IN (SELECT id FROM matched_ids)",
                          "DELETE FROM file_metadata WHERE file_id NOT IN (SELECT id FROM matched_ids)",
                          "DELETE FROM file_tags WHERE file_id NOT IN (SELECT id FROM matched_ids)"}) {
    if (auto ok = run(sql); !ok) return ok;
  }
  std::error_code ec;
  auto prune_attached = [&](const fs::path& file, const std::string& alias,
                            const std::string& table) -> Result<void, LibraryIoError> {
    // A companion that is not there has nothing to prune, which counts as success.
    if (!fs::exists(file, ec)) return {};
    if (auto ok = run("ATTACH DATABASE '" + quoted_path(file) + "' AS " + alias); !ok) return ok;
    auto deleted = run("DELETE FROM " + alias + "." + table + " WHERE file_id NOT IN (SELECT id FROM matched_ids)");
    // The detach runs even after a failed delete, so the alias is freed; the delete's error is the
    // one returned first.
    auto detached = run("DETACH DATABASE " + alias);
    if (!deleted) return deleted;
    return detached;
  };
  if (waveform_included) {
    if (auto ok = prune_attached(staging / "waveform.db", "wf_prune", "waveforms"); !ok) return ok;
  }
  return prune_attached(staging / "audio_features.db", "af_prune", "audio_features");
}

}  // namespace orvane::domain::transfer

#include <sys/stat.h>

#include "base/logging.h"
#include "database/db.h"
#include "domain_transfer/bundle_reader.h"
#include "domain_transfer/export_guard.h"
#include "domain_transfer/match_keep.h"

namespace orvane::domain::transfer {

// Matches a bundle against folders without importing it: only the manifest and meta.db are read,
// into a scratch folder, and the outcome is handed to the match keep for this bundle.
Result<BundleMatchResult, LibraryIoError> run_match_ovlib_root(dbs::Db& db, const fs::path& bundle,
                                                               const RootSearchOptions& options,
                                                               MatchPrecision precision,
                                                               const std::function<bool()>& cancel,
                                                               const MatchProgress& progress) {
  std::error_code ec;
  if (!fs::is_directory(options.start, ec)) {
    return unexpected(LibraryIoError::message(search_start_refusal(options.start)));
  }
  // Declared before the connection below, so on return the connection is destroyed first and the
  // folder holding its file afterwards.
  auto scratch = PrivateTempDir::create(db.data_dir(), "orvane_match_" + std::to_string(::getpid()) + "_");
  ORVANE_TRY(scratch);
  auto manifest = read_ovlib_bundle(bundle);
  ORVANE_TRY(manifest);
  // Only the catalogue is needed; it gets the same checks as in an import,
  // so a bundle the import would refuse is refused here for the same reason.
  if (auto ok = extract_catalogue_entry(bundle, scratch->path(), cancel); !ok) return unexpected(ok.error());
  auto meta = open_staged_catalogue(scratch->path() / "meta.db", *manifest, cancel);
  ORVANE_TRY(meta);
  auto search = with_registered_roots(options, db, manifest->content_fingerprint, manifest->original_uuid);
  if (!search) return unexpected(LibraryIoError(search.error()));
  auto matched = match_bundle_files(
      *meta, *search, precision, path_hint_folder_name(manifest->path_hint), cancel, {}, progress);
  // The registry stays as it was.
  if (!matched) return unexpected(bundle_database_refusal("meta.db", std::move(matched.error())));
  // An empty catalogue ends here as well, since it never gets a root.
  if (!matched->root) {
    drop_match_keep(bundle);
    return matched;
  }
  if (auto kept =
          make_match_keep(bundle, *meta, *manifest, matched->matched_ids, matched->missing_ids);
      !kept) {
    // A keep that cannot be made costs only a log entry; the match itself succeeded and is still
    // returned.
    logging::record(logging::Level::Warn, "orvane::domain::library_io::import",
                    "照合: 取り込む前の予告の控えを作れませんでした",
                    {{"error", kept.error().display()}});
    drop_match_keep(bundle);
  }
  return matched;
}

}  // namespace orvane::domain::transfer
