#pragma once
// Writing one registered library to a bundle file (.ovlib): consistent copies
// of its two databases while the library is claimed against scans and
// imports, its content fingerprint, its analysis rows, and the ZIP written
// under a unique temporary name beside the destination and moved into place
// only when complete. A failed or cancelled export leaves no bundle behind.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "domain_transfer/bundle_manifest.h"
#include "domain_transfer/export_guard.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::infra::database {
class Db;
}
namespace orvane::infra::scan {
class ScanCoordinator;
}

namespace orvane::domain::transfer {

enum class ExportPhase { Preparing, Compressing };
// (phase, processed bytes, total bytes); called on the writer's thread.
using ExportProgress = std::function<void(ExportPhase, std::uint64_t, std::uint64_t)>;

struct BundleExportResult {
  std::uint64_t bytes = 0;  // size of the written file; 0 when unreadable
  std::uint32_t file_count = 0;
};

struct LibraryBusy {};
struct GuardUnavailable {
  ExportPathError error;
};
struct BundleExportError {
  std::variant<LibraryBusy, GuardUnavailable, LibraryIoError> v;
};

struct BundleExportContext {
  infra::database::Db* db = nullptr;
  infra::scan::ScanCoordinator* coordinator = nullptr;
  // Wakes the analysis worker once the claim is released; may be empty.
  std::function<void()> signal_analysis;
  // Seconds since 1970 for `exported_at`; default: the system clock.
  std::function<std::int64_t()> now_secs;
};

// The whole export, on a blocking thread. `cancel` is asked after the
// fingerprint is stored and around every 1 MiB chunk. Errors: LibraryBusy,
// GuardUnavailable, LibraryIoError (LibraryNotFound, Message, Db, Io, Zip,
// Cancelled).
[[nodiscard]] Result<BundleExportResult, BundleExportError> write_library_bundle(
    const BundleExportContext& context, std::uint32_t library_id,
    const std::filesystem::path& destination, const ExportProgress& progress,
    const std::function<bool()>& cancel);

// The ZIP itself: manifest, then the catalogue copy, then the waveform copy
// and the analysis-rows file when given, into `archive` (a file this export
// created). `processed` runs on across the database entries.
[[nodiscard]] Result<void, LibraryIoError> write_bundle_zip(
    const std::filesystem::path& archive, const Manifest& manifest,
    const std::filesystem::path& meta_copy, const std::optional<std::filesystem::path>& waveform_copy,
    const std::optional<std::filesystem::path>& features_file, std::uint64_t& processed,
    const ExportProgress& progress, const std::function<bool()>& cancel);

// Copies the library's rows of the analysis database's audio_features table
// into a new database at `target`. Returns the number of rows.
[[nodiscard]] Result<std::uint64_t, infra::database::DbError> export_audio_features(
    infra::database::Db& db, const std::string& library_uuid, const std::filesystem::path& target);

inline constexpr std::string_view kLibraryBusyText =
    "このライブラリはスキャンまたはエクスポート実行中です。完了を待ってください。";
inline constexpr std::string_view kAudioFeaturesTableSql =
    "CREATE TABLE audio_features (library_uuid TEXT NOT NULL, file_id INTEGER NOT NULL, "
    "extractor_name TEXT NOT NULL, extractor_version INTEGER NOT NULL, value BLOB NOT NULL, "
    "created_at INTEGER NOT NULL, PRIMARY KEY (library_uuid, file_id, extractor_name, "
    "extractor_version))";

}  // namespace orvane::domain::transfer
