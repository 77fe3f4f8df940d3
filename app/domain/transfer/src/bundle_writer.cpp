/*
 * Exports one library as a .ovlib archive. Under a scan claim it copies the library's databases
 * into a private scratch folder, describes them in a manifest, zips everything into a temporary
 * file beside the destination and moves that into place at the end. The file count and fingerprint
 * are taken in the same hold as the catalogue copy, so the manifest fits the data it travels with.
 * The zip and audio feature steps can also be called on their own, while the full export goes
 * through write_library_bundle, which takes and releases the claim.
 */
#include "domain_transfer/bundle_writer.h"

#include <unistd.h>

#include <chrono>
#include <system_error>

#include "database/db.h"
#include "database/libraries.h"
#include "database/paths.h"
#include "domain_transfer/content_fingerprint.h"
#include "domain_transfer/zip_archive.h"
#include "scan/scan_coordinator.h"

namespace orvane::domain::transfer {
namespace fs = std::filesystem;
namespace dbs = infra::database;

namespace {

// The two optional members mirror columns that may be NULL; a library can lack a root folder or an
// original uuid.
struct LibraryRow {
  std::string uuid;
  std::string display_name;
  std::optional<std::string> root_path;
  std::int64_t created_at = 0;
  std::optional<std::string> original_uuid;
};

Result<LibraryRow, LibraryIoError> read_library_row(dbs::Db& db, std::uint32_t id) {
  return dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<LibraryRow, LibraryIoError> {
    auto st = c.prepare(
        "SELECT uuid, display_name, root_path, created_at, original_uuid FROM libraries WHERE id = ?1");
    if (!st) return unexpected(LibraryIoError(st.error()));
    if (auto b = st->bind(1, std::int64_t{id}); !b) return unexpected(LibraryIoError(b.error()));
    auto row = st->step();
    if (!row) return unexpected(LibraryIoError(row.error()));
    // No row means the id is unknown, which gets its own error so it is not taken for a database
    // fault.
    if (!*row) return unexpected(LibraryIoError::library_not_found(id));
    LibraryRow out;
    auto uuid = st->get_text(0);
    auto name = st->get_text(1);
    auto root = st->get_opt_text(2);
    auto created = st->get_i64(3);
    auto original = st->get_opt_text(4);
    if (!uuid) return unexpected(LibraryIoError(uuid.error()));
    if (!name) return unexpected(LibraryIoError(name.error()));
    // An error here is a failed read. A NULL root is a successful read holding nullopt and passes.
    if (!root) return unexpected(LibraryIoError(root.error()));
    if (!created) return unexpected(LibraryIoError(created.error()));
    if (!original) return unexpected(LibraryIoError(original.error()));
    out.uuid = *uuid;
    out.display_name = *name;
    out.root_path = *root;
    out.created_at = *created;
    out.original_uuid = *original;
    return out;
  });
}

// Writes a compact copy of one attached schema to a new file. SQLite refuses VACUUM INTO when the
// target exists and is not empty, so target must be a fresh name.
Result<void, dbs::SqliteError> vacuum_into(dbs::Connection& c, std::string_view schema,
                                           const fs::path& target) {
  // Moves the write-ahead log's content into the main file and cuts the log to zero length before
  // the copy.
  if (auto ok = c.execute_batch("PRAGMA " + std::string(schema) + ".wal_checkpoint(TRUNCATE)"); !ok) {
    return unexpected(ok.error());
  }
  // A schema name cannot be a bound parameter, so it is joined into the text and must be a plain
  // identifier such as lib or wf. The path is bound and needs no quoting.
  auto st = c.prepare("VACUUM " + std::string(schema) + " INTO ?1");
  ORVANE_TRY(st);
  if (auto b = st->bind(1, std::string_view(target.native())); !b) return unexpected(b.error());
  if (auto run = st->execute(); !run) return unexpected(run.error());
  return {};
}

// Both values describe the catalogue as it was when meta.db was copied, and both go into the
// manifest.
struct Snapshot {
  std::uint32_t file_count = 0;
  std::string fingerprint;
};

// One continuous hold of the library's connection, so the copies, the count
// and the fingerprint all see the same state.
Result<Snapshot, LibraryIoError> snapshot_library(dbs::Db& db, const std::string& uuid,
                                                  const fs::path& scratch) {
  return dbs::db::with_library(db, uuid, [&](dbs::Connection& c) -> Result<Snapshot, LibraryIoError> {
    if (auto ok = vacuum_into(c, "lib", scratch / "meta.db"); !ok) return unexpected(LibraryIoError(ok.error()));
    if (auto ok = vacuum_into(c, "wf", scratch / "waveform.db"); !ok) return unexpected(LibraryIoError(ok.error()));
    auto st = c.prepare("SELECT COUNT(*) FROM lib.files");
    if (!st) return unexpected(LibraryIoError(st.error()));
    auto row = st->step();
    if (!row) return unexpected(LibraryIoError(row.error()));
    auto count = st->get_i64(0);
    if (!count) return unexpected(LibraryIoError(count.error()));
    Snapshot out;
    // Brings the count into the 32-bit range of the manifest field instead of letting the cast
    // wrap.
    out.file_count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*count, 0, 0xFFFFFFFFLL));
    // Verification of a staged bundle runs the same function on files in the copied meta.db and
    // compares the result with the manifest, so both sides must be computed alike.
    auto fp = compute_content_fingerprint(c, "lib.files");
    if (!fp) return unexpected(LibraryIoError(fp.error()));
    out.fingerprint = std::move(*fp);
    return out;
  });
}

std::int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<BundleExportResult, BundleExportError> transfer_error(LibraryIoError e) {
  return unexpected(BundleExportError{std::move(e)});
}

// Runs with the scan claim held and leaves its release to the caller, so it can return early from
// any step. Destination checks come first, before the costly copies are made.
Result<BundleExportResult, BundleExportError> export_claimed(const BundleExportContext& context,
                                                             std::uint32_t library_id,
                                                             const fs::path& destination,
                                                             const ExportProgress& progress,
                                                             const std::function<bool()>& cancel) {
  dbs::Db& db = *context.db;
  auto roots = dbs::load_library_roots(db);
  if (!roots) return transfer_error(LibraryIoError(roots.error()));
  std::vector<fs::path> root_paths;
  for (const auto& r : *roots) {
    // The roots of all libraries go into the guard, not only this one's. Libraries without a root
    // add nothing.
    if (r.root_path) root_paths.emplace_back(*r.root_path);
  }
  ExportGuard guard(export_data_folders(db), root_paths);

  auto row = read_library_row(db, library_id);
  if (!row) return transfer_error(row.error());

  if (auto ok = guard.check(destination); !ok) return transfer_error(convert_export_path_error(ok.error()));
  std::error_code exists_ec;
  (void)fs::symlink_status(destination, exists_ec);
  // No error means something already has this name. Links are not followed, so even a dangling
  // link counts as existing, and the export refuses to replace it.
  if (!exists_ec) {
    return transfer_error(LibraryIoError::message(
        ExportPathError{ExportPathErrorKind::FileExists, ""}.display()));
  }

  // Uuid and process id are part of the folder's name. The databases are copied here first, so
  // zipping does not need the library's connection.
  auto scratch = PrivateTempDir::create(
      db.data_dir(), "orvane_export_" + row->uuid + "_" + std::to_string(::getpid()) + "_");
  if (!scratch) return transfer_error(scratch.error());
  if (progress) progress(ExportPhase::Preparing, 0, 0);

  auto snapshot = snapshot_library(db, row->uuid, scratch->path());
  if (!snapshot) return transfer_error(snapshot.error());
  // Kept even when a later step fails: it describes the catalogue, not the file.
  if (auto stored = dbs::set_content_fingerprint(db, snapshot->fingerprint, library_id); !stored) {
    return transfer_error(LibraryIoError(stored.error()));
  }
  if (cancel && cancel()) return transfer_error(LibraryIoError::cancelled());
  fs::path features = scratch->path() / "audio_features.db";
  if (auto rows = export_audio_features(db, row->uuid, features); !rows) {
    return transfer_error(LibraryIoError(rows.error()));
  }

  Manifest manifest;
  manifest.uuid = row->uuid;
  manifest.display_name = row->display_name;
  // The first origin is carried along: a library with uuid B and original uuid A is exported with
  // A again, while one without an original names itself.
  manifest.original_uuid = row->original_uuid.value_or(row->uuid);
  manifest.original_display_name = row->display_name;
  manifest.schema_version = kBundleSchemaVersion;
  manifest.created_at = row->created_at;
  // The context can supply the clock; without one the system time in seconds is used.
  manifest.exported_at = context.now_secs ? context.now_secs() : system_now();
  manifest.source_app_version = std::string(kSourceAppVersion);
  manifest.file_count = snapshot->file_count;
  manifest.waveform_included = true;
  manifest.tags_included = false;
  manifest.audio_features_included = true;
  manifest.content_fingerprint = snapshot->fingerprint;
  manifest.path_hint = path_hint_for_root(row->root_path ? std::optional<fs::path>(*row->root_path)
                                                         : std::nullopt);

  // A bare file name has no parent path, so there is no folder to create.
  if (destination.has_parent_path()) {
    if (auto ok = ensure_export_folder(guard, destination.parent_path()); !ok) {
      return transfer_error(convert_export_path_error(ok.error()));
    }
  }
  // Two files are held from here on: the reserved output and the sibling that receives the zip.
  // Each failure before the move has to clean up whichever of them exist.
  auto reserved = create_temp_output(guard, destination);
  if (!reserved) return transfer_error(convert_export_path_error(reserved.error()));
  // A unique name, created exclusively: a leftover of another run (or a file
  // someone placed there) is never opened, truncated or deleted.
  auto temp = create_unique_sibling(guard, destination);
  if (!temp) {
    discard_temp_output(*reserved);
    return transfer_error(convert_export_path_error(temp.error()));
  }
  std::uint64_t processed = 0;
  auto written = write_bundle_zip(*temp, manifest, scratch->path() / "meta.db",
                                  scratch->path() / "waveform.db", features, processed, progress, cancel);
  if (!written) {
    remove_temp_output(*temp);
    discard_temp_output(*reserved);
    return transfer_error(written.error());
  }
  if (auto moved = persist_temp_output(*temp, *reserved); !moved) {
    return transfer_error(convert_export_path_error(moved.error()));
  }
  // The archive is already in place, so a size that cannot be read is reported as 0 and does not
  // fail the export.
  std::error_code size_ec;
  auto size = fs::file_size(destination, size_ec);
  return BundleExportResult{size_ec ? 0 : size, snapshot->file_count};
}

}  // namespace

// Packs the manifest from memory and the databases from their files. A companion passed as nullopt
// is left out of the archive; the manifest's flags are not adjusted here, so the caller must keep
// the two in step.
Result<void, LibraryIoError> write_bundle_zip(const fs::path& archive, const Manifest& manifest,
                                              const fs::path& meta_copy,
                                              const std::optional<fs::path>& waveform_copy,
                                              const std::optional<fs::path>& features_file,
                                              std::uint64_t& processed, const ExportProgress& progress,
                                              const std::function<bool()>& cancel) {
  std::vector<ZipEntryInput> entries;
  entries.push_back({"manifest.json", serialize_ovlib_manifest(manifest), std::nullopt});
  entries.push_back({"meta.db", {}, meta_copy});
  if (waveform_copy) entries.push_back({"waveform.db", {}, *waveform_copy});
  if (features_file) entries.push_back({"audio_features.db", {}, *features_file});
  std::uint64_t total = 0;
  for (const auto& e : entries) {
    std::error_code ec;
    if (e.file) {
      // The total covers database files only: 30 MB of meta.db and 10 MB of waveforms give 40 MB,
      // without the manifest. A file whose size cannot be read adds nothing and is left for the
      // zip step to deal with.
      auto size = fs::file_size(*e.file, ec);
      if (!ec) total += size;
    }
  }
  if (progress) progress(ExportPhase::Compressing, 0, total);
  ChunkProgress chunk = [&](std::uint64_t done) {
    if (progress) progress(ExportPhase::Compressing, done, total);
  };
  CancelCheck check = [&] { return cancel && cancel(); };
  return write_zip_archive(archive, entries, true, processed, chunk, check);
}

// Copies one library's rows from the analysis database into a new database file at target and
// returns how many there are. A library without rows still gets a file with an empty table, and
// the count is 0.
Result<std::uint64_t, dbs::DbError> export_audio_features(dbs::Db& db, const std::string& library_uuid,
                                                          const fs::path& target) {
  std::error_code ec;
  // An old file would still hold its table and make the CREATE below fail. A target that does not
  // exist is fine, so the error code is not looked at.
  fs::remove(target, ec);
  return dbs::db::with_analysis_mut(db, [&](dbs::Connection& c) -> Result<std::uint64_t, dbs::DbError> {
    if (auto attached = dbs::attach_database(c, "exp", target); !attached) return unexpected(attached.error());
    // The inner function gathers the early returns so one detach serves them all. Its statements
    // are also destroyed on return, which matters because SQLite cannot detach a database that a
    // statement is still reading.
    auto run = [&]() -> Result<std::uint64_t, dbs::DbError> {
      std::string create(kAudioFeaturesTableSql);
      // Puts the schema name before the first occurrence of the 14-character table name, so the
      // table is created in the attached file and not in the analysis database. The constant must
      // contain that name, or replace throws.
      create.replace(create.find("audio_features"), 14, "exp.audio_features");
      if (auto ok = c.execute_batch(create); !ok) return unexpected(dbs::DbError(ok.error()));
      // SELECT * copies by position, so the table definition used above needs the same columns in
      // the same order as the source table.
      auto insert = c.prepare("INSERT INTO exp.audio_features SELECT * FROM audio_features WHERE library_uuid = ?1");
      if (!insert) return unexpected(dbs::DbError(insert.error()));
      if (auto b = insert->bind(1, std::string_view(library_uuid)); !b) return unexpected(dbs::DbError(b.error()));
      if (auto done = insert->execute(); !done) return unexpected(dbs::DbError(done.error()));
      auto count = c.prepare("SELECT COUNT(*) FROM exp.audio_features");
      if (!count) return unexpected(dbs::DbError(count.error()));
      auto row = count->step();
      if (!row) return unexpected(dbs::DbError(row.error()));
      auto n = count->get_i64(0);
      if (!n) return unexpected(dbs::DbError(n.error()));
      return static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
    };
    auto out = run();
    (void)c.execute_batch("DETACH DATABASE exp");
    return out;
  });
}

// Holds the library's scan claim for the whole export, so a library whose claim is already taken
// is answered with LibraryBusy before anything is read or written.
Result<BundleExportResult, BundleExportError> write_library_bundle(
    const BundleExportContext& context, std::uint32_t library_id, const fs::path& destination,
    const ExportProgress& progress, const std::function<bool()>& cancel) {
  auto claim = context.coordinator->claim_library_scan(library_id);
  if (!claim) return unexpected(BundleExportError{LibraryBusy{}});
  // The result is kept in a variable so that success, failure and cancel all reach the release
  // below.
  auto result = export_claimed(context, library_id, destination, progress, cancel);
  context.coordinator->release_library_scan(library_id);
  // Sent after the release and whatever the outcome, so whoever is woken does not find the claim
  // still held by this export.
  if (context.signal_analysis) context.signal_analysis();
  return result;
}

}  // namespace orvane::domain::transfer
