/*
 * Unpacks a .ovlib archive into a staging folder and checks the unpacked databases against the
 * archive's manifest. The manifest is parsed in memory, then either all entries or just meta.db
 * are copied out, and only after that can the staged files be verified or the catalogue opened.
 * Each reading or extracting call opens the archive anew, so the calls share no state except the
 * manifest the caller passes on and the files in the staging folder. Database errors met while
 * verifying are turned into a refusal that names the database inside the bundle.
 */
#include "domain_transfer/bundle_reader.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "base/logging.h"
#include "database/db.h"
#include "database/paths.h"
#include "domain_transfer/content_fingerprint.h"
#include "domain_transfer/staged_database.h"
#include "domain_transfer/zip_archive.h"

namespace orvane::domain::transfer {
namespace fs = std::filesystem;
namespace dbs = infra::database;

namespace {

constexpr std::string_view kLog = "orvane::domain::library_io::import";

// Names are compared exactly, including case. None has a folder part, so joining an accepted name
// to the staging folder gives a path directly inside it.
constexpr std::array<std::string_view, 5> kAcceptedEntries = {
    "manifest.json", "meta.db", "waveform.db", "audio_features.db", "tags-snapshot.json"};

// Room left on the staging volume beyond what the entries need.
constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{64} << 20;

bool accepted(const std::string& name) {
  for (auto a : kAcceptedEntries) {
    if (name == a) return true;
  }
  return false;
}

// An empty callback means the work cannot be cancelled.
bool cancelled(const CancelRequested& cancel) { return cancel && cancel(); }

// Takes the first column of the first row as an integer. A query that yields no row is an error
// and not a zero, so callers pass aggregates, which give one row even for an empty table.
Result<std::int64_t, LibraryIoError> single_count(dbs::Connection& conn, const std::string& sql) {
  auto st = conn.prepare(sql);
  if (!st) return unexpected(LibraryIoError(st.error()));
  auto row = st->step();
  if (!row) return unexpected(LibraryIoError(row.error()));
  if (!*row) return unexpected(LibraryIoError(dbs::SqliteError::no_row()));
  auto n = st->get_i64(0);
  if (!n) return unexpected(LibraryIoError(n.error()));
  return *n;
}

// Doubles single quotes for use inside an SQL literal, so /tmp/a'b becomes /tmp/a''b; the ATTACH
// statement supplies the surrounding quotes.
std::string quoted_path(const fs::path& p) {
  std::string text = dbs::path_to_display_string(p);
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

// Opens a staged companion file defensively, checks its schema and its
// integrity, then attaches it to the meta connection, counts its orphans and
// detaches it again.
Result<void, LibraryIoError> check_companion(dbs::Connection& meta, const fs::path& file, StagedKind kind,
                                             std::string_view label, std::string_view alias,
                                             std::string_view table) {
  {
    // This connection lives only in the inner block, so it is closed before the same file is
    // attached to meta.
    auto own = open_untrusted_database(file);
    ORVANE_TRY(own);
    if (auto ok = check_schema_allow_list(*own, kind, label); !ok) return ok;
    // Audio feature files are not asked for a stored version and are checked as version 0; the
    // other kinds must have one.
    std::int64_t version = 0;
    if (kind != StagedKind::AudioFeatures) {
      auto stored = read_staged_version(*own);
      if (!stored) {
        return unexpected(LibraryIoError::message(std::string(label) + " に schema_migrations がありません。"));
      }
      version = *stored;
    }
    if (auto ok = check_schema_at_version(*own, kind, label, version); !ok) return ok;
    if (auto ok = quick_check_database(*own, label); !ok) return ok;
  }
  if (auto ok = meta.execute_batch("ATTACH DATABASE '" + quoted_path(file) + "' AS " + std::string(alias));
      !ok) {
    return unexpected(LibraryIoError(ok.error()));
  }
  // A row is an orphan when its file_id has no row in files: with files 1 and 2, companion rows
  // for 1, 2 and 9 give a count of 1. The unqualified files is found in the meta connection's own
  // database.
  auto orphans = single_count(meta, "SELECT COUNT(*) FROM " + std::string(alias) + "." + std::string(table) +
                                        " WHERE file_id NOT IN (SELECT id FROM files)");
  (void)meta.execute_batch("DETACH DATABASE " + std::string(alias));
  // The count's error is looked at only after the detach, so the alias is released on failure too.
  ORVANE_TRY(orphans);
  if (*orphans > 0) {
    return unexpected(LibraryIoError::message(std::string(label) + " に files に存在しない file_id が " +
                                              std::to_string(*orphans) + " 件あります。"));
  }
  return {};
}

// Stops at the first bad path. An empty files table passes.
Result<void, LibraryIoError> check_relative_paths(dbs::Connection& meta) {
  auto st = meta.prepare("SELECT relative_path FROM files");
  if (!st) return unexpected(LibraryIoError(st.error()));
  for (;;) {
    auto row = st->step();
    if (!row) return unexpected(LibraryIoError(row.error()));
    if (!*row) return {};
    // A failed read and a NULL both leave the text empty, and both are refused by the condition
    // below.
    auto path = st->get_opt_text(0);
    std::string text = path && *path ? **path : std::string();
    if (!path || !*path || !is_safe_relative_path(text)) {
      std::string shown = text;
      for (auto& c : shown) {
        // A NUL would end the message early wherever it is read as a C string, so it is shown as a
        // question mark.
        if (c == '\0') c = '?';
      }
      return unexpected(LibraryIoError::message("meta.db に不正な relative_path が含まれています: " + shown +
                                                "。壊れた .ovlib の可能性があります。"));
    }
  }
}

LibraryIoError unexpected_entry(const std::string& name) {
  return LibraryIoError::message("想定外のエントリ '" + name + "' が含まれています。壊れた .ovlib の可能性があります。");
}

// Every entry is one the import knows, none is a symbolic link (its data is a
// path, not the file) and no name comes twice.
Result<void, LibraryIoError> check_entry_list(const ZipReader& reader) {
  std::set<std::string> seen;
  for (std::uint64_t i = 0; i < reader.entry_count(); ++i) {
    std::string name = reader.entry_name(i);
    if (!accepted(name) || reader.symbolic_link(i)) return unexpected(unexpected_entry(name));
    // Extraction names each target after its entry and truncates it on opening, so a second entry
    // of the same name would replace the first one's data.
    if (!seen.insert(name).second) {
      return unexpected(LibraryIoError::message("エントリ '" + name +
                                                "' が重複しています。壊れた .ovlib の可能性があります。"));
    }
  }
  return {};
}

// Consulted once a lookup by name has found nothing, to tell an entry that is absent from one that
// is there but is a link. The two get different messages.
bool linked_entry(const ZipReader& reader, const std::string& name) {
  for (std::uint64_t i = 0; i < reader.entry_count(); ++i) {
    if (reader.entry_name(i) == name && reader.symbolic_link(i)) return true;
  }
  return false;
}

}  // namespace

// Looks only at the manifest. The other entries are judged when they are extracted, so a manifest
// returned here says nothing yet about the databases beside it.
Result<Manifest, LibraryIoError> read_ovlib_bundle(const fs::path& bundle) {
  auto reader = ZipReader::open(bundle, ArchiveKind::LibraryBundle);
  ORVANE_TRY(reader);
  auto index = reader->find("manifest.json");
  if (!index && linked_entry(*reader, "manifest.json")) return unexpected(unexpected_entry("manifest.json"));
  if (!index) {
    return unexpected(LibraryIoError::message(
        "manifest.json が見つかりません。.ovlib ファイルではない可能性があります。"));
  }
  std::string bytes;
  // The manifest is collected in memory, so its size is bounded by kMaxManifestBytes. It is read
  // without a cancel callback.
  auto read = reader->read_entry(
      *index, kMaxManifestBytes,
      [&](std::span<const char> chunk) -> Result<void, LibraryIoError> {
        bytes.append(chunk.data(), chunk.size());
        return {};
      },
      nullptr);
  ORVANE_TRY(read);
  auto manifest = parse_ovlib_manifest(bytes);
  if (!manifest) {
    return unexpected(LibraryIoError::message("manifest.json の解析に失敗しました: " + manifest.error()));
  }
  return std::move(*manifest);
}

namespace {

// Units are 1,048,576 bytes with one decimal, so 1,572,864 bytes is shown as 1.5. The largest
// 64-bit value needs 16 characters, which fits the buffer.
std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1 << 20));
  return text;
}

// The margin is kept so an import never leaves the disk without room for the
// catalogue's own writes; a refusal says so in numbers, since the disk is not
// full yet.
Result<void, LibraryIoError> check_free_space(const fs::path& folder, std::uint64_t needed) {
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return unexpected(LibraryIoError::io(std::strerror(errno)));
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast makes the
  // product 64 bits wide.
  const std::uint64_t free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  // The first test guards the subtraction, which is unsigned and would wrap to a huge number. With
  // 150 MB free and 100 MB needed, 50 MB would remain and the import is refused; with 164 MB free
  // exactly 64 MB remains and it goes ahead.
  if (needed > free_bytes || free_bytes - needed < kFreeSpaceMargin) {
    return unexpected(LibraryIoError::message(
        "空き容量が足りません: 取り込みには " + megabytes(needed) +
        " MB と、ほかの書き込みのために残す " + megabytes(kFreeSpaceMargin) +
        " MB が要りますが、空きは " + megabytes(free_bytes) + " MB です"));
  }
  return {};
}

// Writes one entry to target and returns the outcome of the read. After an error or a cancel, the
// part already written stays in the folder.
Result<void, LibraryIoError> copy_entry_to(const ZipReader& reader, std::uint64_t index, const fs::path& target,
                                           const CancelRequested& cancel) {
  // O_NOFOLLOW makes the open fail if the target name is a symbolic link, and mode 0600 leaves the
  // copy readable by its owner alone.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected(LibraryIoError::io(std::strerror(errno)));
  auto copied = reader.read_entry(
      index, UINT64_MAX,
      [fd](std::span<const char> chunk) -> Result<void, LibraryIoError> {
        std::size_t done = 0;
        // write may take less than it was given: if 40,000 of 65,536 bytes are taken, the next
        // turn starts at byte 40,000. An interrupted call is simply repeated.
        while (done < chunk.size()) {
          ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return unexpected(LibraryIoError::io(std::strerror(errno)));
          done += static_cast<std::size_t>(n);
        }
        return {};
      },
      cancel);
  ::close(fd);
  return copied;
}

}  // namespace

// Entry list and free space are both checked before the first file is created, so a refusal on
// either leaves the staging folder untouched. Copying stops at the first entry that fails.
Result<void, LibraryIoError> extract_bundle_entries(const fs::path& bundle, const fs::path& staging,
                                                    const CancelRequested& cancel) {
  auto reader = ZipReader::open(bundle, ArchiveKind::LibraryBundle);
  ORVANE_TRY(reader);
  const std::uint64_t count = reader->entry_count();
  if (auto ok = check_entry_list(*reader); !ok) return ok;
  std::uint64_t needed = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t size = reader->declared_size(i);
    // The sum stops at UINT64_MAX instead of wrapping. A wrapped sum could look small and pass the
    // space check.
    needed = size > UINT64_MAX - needed ? UINT64_MAX : needed + size;
  }
  if (auto ok = check_free_space(staging, needed); !ok) return ok;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (auto ok = copy_entry_to(*reader, i, staging / reader->entry_name(i), cancel); !ok) return ok;
  }
  return {};
}

Result<void, LibraryIoError> extract_catalogue_entry(const fs::path& bundle, const fs::path& folder,
                                                     const CancelRequested& cancel) {
  auto reader = ZipReader::open(bundle, ArchiveKind::LibraryBundle);
  ORVANE_TRY(reader);
  // The entries an import would refuse are refused here as well, alike.
  if (auto ok = check_entry_list(*reader); !ok) return ok;
  auto index = reader->find("meta.db");
  if (!index) return unexpected(LibraryIoError::message("meta.db が含まれていません。"));
  // Only meta.db is written, so only its size has to fit, even when the whole bundle would not.
  if (auto ok = check_free_space(folder, reader->declared_size(*index)); !ok) return ok;
  return copy_entry_to(*reader, *index, folder / "meta.db", cancel);
}

LibraryIoError bundle_database_refusal(std::string_view database, LibraryIoError error) {
  // Cancellations, I/O errors and messages already worded for the user pass through unchanged;
  // only database errors are replaced.
  if (error.kind() != LibraryIoErrorKind::Db) return error;
  // SQLite's words alone ("file is not a database", "no such column: …")
  // would not tell the user that the bundle is what is wrong.
  logging::record(logging::Level::Warn, kLog, "ライブラリ取り込み: 同梱データベースを読み取れません",
                  {{"database", std::string(database)}, {"error", error.display()}});
  return unreadable_in_archive(database, ArchiveKind::LibraryBundle, error);
}

namespace {

// The staged meta.db on its own and against the manifest: the schema
// allow-list before any other statement, the version, the schema of that
// version, the integrity check, the file count, the rows' paths, the
// fingerprint. Errors: Db, Message, Cancelled.
Result<dbs::Connection, LibraryIoError> check_catalogue(const fs::path& meta_path, const Manifest& manifest,
                                                        const CancelRequested& cancel) {
  std::error_code ec;
  // symlink_status does not follow links, so a link or a folder in this place is refused just like
  // a missing file.
  if (!fs::is_regular_file(fs::symlink_status(meta_path, ec))) {
    return unexpected(LibraryIoError::message("meta.db が含まれていません。"));
  }
  auto meta = open_untrusted_database(meta_path);
  ORVANE_TRY(meta);
  // Before any other statement: nothing of the file's own making may run.
  if (auto ok = check_schema_allow_list(*meta, StagedKind::Meta, "meta.db"); !ok) return unexpected(ok.error());
  // An empty schema_migrations table gives 0, which the range check refuses; a query that fails is
  // reported as a missing table.
  auto version = single_count(*meta, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!version) return unexpected(LibraryIoError::message("meta.db に schema_migrations がありません。"));
  if (*version < 1 || *version > kMaxBundleMetaVersion) {
    return unexpected(LibraryIoError::message("meta.db の schema version (" + std::to_string(*version) +
                                              ") が対応外です (対応: 1..=" +
                                              std::to_string(kMaxBundleMetaVersion) + ")"));
  }
  if (auto ok = check_schema_at_version(*meta, StagedKind::Meta, "meta.db", *version); !ok) {
    return unexpected(ok.error());
  }
  // This is the one point where cancelling takes effect in this function; the checks after it run
  // to their end.
  if (cancelled(cancel)) return unexpected(LibraryIoError::cancelled());
  if (auto ok = quick_check_database(*meta, "meta.db"); !ok) return unexpected(ok.error());
  auto files = single_count(*meta, "SELECT COUNT(*) FROM files");
  ORVANE_TRY(files);
  if (*files != static_cast<std::int64_t>(manifest.file_count)) {
    return unexpected(LibraryIoError::message("ファイル数が一致しません (manifest: " +
                                              std::to_string(manifest.file_count) +
                                              ", meta.db: " + std::to_string(*files) + ")"));
  }
  if (auto ok = check_relative_paths(*meta); !ok) return unexpected(ok.error());
  // The fingerprint is optional in the manifest. Without one this comparison is skipped and the
  // file count is what ties the two together.
  if (manifest.content_fingerprint) {
    auto fp = compute_content_fingerprint(*meta, "files");
    if (!fp) return unexpected(LibraryIoError(fp.error()));
    if (*fp != *manifest.content_fingerprint) {
      return unexpected(LibraryIoError::message(
          "content_fingerprint が一致しません (manifest: " + *manifest.content_fingerprint + ", meta.db: " +
          *fp + ")。壊れた .ovlib の可能性があります。"));
    }
  }
  // The open connection itself is handed back, so callers go on with the database that was checked
  // and need not open the file again.
  return std::move(*meta);
}

// `reading` names the staged database being read when a step fails.
Result<void, LibraryIoError> verify_staged_files(const fs::path& staging, const Manifest& manifest,
                                                 const CancelRequested& cancel, std::string_view& reading) {
  std::error_code ec;
  // Stays open through the companion checks, which look up their file ids in its files table.
  auto meta = check_catalogue(staging / "meta.db", manifest, cancel);
  ORVANE_TRY(meta);
  if (manifest.waveform_included) {
    const fs::path wf = staging / "waveform.db";
    if (!fs::is_regular_file(fs::symlink_status(wf, ec))) {
      return unexpected(LibraryIoError::message("manifest は波形ありですが waveform.db が含まれていません。"));
    }
    if (cancelled(cancel)) return unexpected(LibraryIoError::cancelled());
    // Set just before the companion is opened, so a database error is blamed on this file and not
    // on meta.db.
    reading = "waveform.db";
    if (auto ok = check_companion(*meta, wf, StagedKind::Waveform, "waveform.db", "wf_check", "waveforms"); !ok) {
      return ok;
    }
  } else {
    // Never examined, and never kept: a file nobody checked must not become
    // part of the library.
    fs::remove(staging / "waveform.db", ec);
  }
  const fs::path af = staging / "audio_features.db";
  const bool af_present = fs::exists(fs::symlink_status(af, ec));
  // Manifest and folder must agree both ways. Unlike an undeclared waveform.db, which is removed,
  // an undeclared audio_features.db refuses the bundle.
  if (manifest.audio_features_included) {
    if (!af_present) {
      return unexpected(LibraryIoError::message(
          "manifest は audio_features ありですが audio_features.db が含まれていません。"));
    }
    if (cancelled(cancel)) return unexpected(LibraryIoError::cancelled());
    reading = "audio_features.db";
    if (auto ok = check_companion(*meta, af, StagedKind::AudioFeatures, "audio_features.db", "af_check",
                                  "audio_features");
        !ok) {
      return ok;
    }
  } else if (af_present) {
    return unexpected(LibraryIoError::message(
        "manifest は audio_features なしですが audio_features.db が含まれています。壊れた .ovlib の可能性があります。"));
  }
  return {};
}

}  // namespace

// Expects the entries to be extracted into staging already. It can change the folder, because an
// undeclared waveform.db is deleted on the way.
Result<void, LibraryIoError> verify_staged_bundle(const fs::path& staging, const Manifest& manifest,
                                                  const CancelRequested& cancel) {
  // The catalogue is checked first, so its name is the right one until a companion check replaces
  // it.
  std::string_view reading = "meta.db";
  auto verified = verify_staged_files(staging, manifest, cancel, reading);
  if (!verified) return unexpected(bundle_database_refusal(reading, verified.error()));
  return {};
}

Result<dbs::Connection, LibraryIoError> open_staged_catalogue(const fs::path& meta_db, const Manifest& manifest,
                                                              const CancelRequested& cancel) {
  auto meta = check_catalogue(meta_db, manifest, cancel);
  if (!meta) return unexpected(bundle_database_refusal("meta.db", meta.error()));
  return meta;
}

}  // namespace orvane::domain::transfer
