#pragma once
// The per-file metadata pass after a scan: parse every pending file's headers
// and tags and store them in batches of 500, with the UCS fields.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio_core/audio_file_info.h"
#include "base/fair_gate.h"
#include "base/result.h"
#include "scan/scan_types.h"
#include "scan/ucs_fields.h"

namespace orvane::infra::database {
class Db;
class DbError;
class LibraryError;
}

namespace orvane::infra::scan {

inline constexpr std::size_t kWriteBatchFiles = 500;

struct ScanWriteItem {
  std::optional<audio_core::AudioFileInfo> info;
  std::uint32_t file_id = 0;
  UcsFields ucs;
};

struct FileFormatUpdate {
  std::string format_type;
  std::int64_t sample_rate = 0, bit_depth = 0, channels = 0;
  std::optional<std::int64_t> bit_rate;
  std::string encoding;
  std::int64_t duration_ms = 0, total_samples = 0, data_offset = 0;
  std::optional<std::int64_t> loop_start_sample, loop_end_sample, channel_mask;
  // The metadata rows in the order they are stored: a key given twice keeps
  // its last value, as the store replaces. A flat list: a first scan holds
  // two batches of these, and a map's nodes cost half as much again.
  std::vector<std::pair<std::string, std::string>> rows;
};

FileFormatUpdate build_file_update(const audio_core::AudioFileInfo& info, const UcsFields& ucs);

// Stores one batch in one transaction of the library's existing database (a
// deleted library is never recreated: LibraryMissing), then stamps the files
// with the current full-scan generation. Returns the files written.
Result<std::uint32_t, StoreError> write_scan_result(database::Db& db, const std::string& uuid,
                                                    std::int64_t analyzed_at,
                                                    const std::vector<ScanWriteItem>& items);

struct PendingFile {
  std::uint32_t id = 0;
  std::string relative_path;
};
// The catalogue's files still needing metadata, ascending id; `full_mode`
// also lists those not yet stamped with the open full-scan generation.
Result<std::vector<PendingFile>, database::LibraryError> list_unanalyzed_files(
    database::Db& db, const std::string& uuid, bool full_mode = false);

struct FilePassSummary {
  double header_ms_total = 0, duration_total = 0;
  std::uint32_t written = 0, batches = 0;
};

struct FilePassOptions {
  std::function<bool()> cancelled;
  // processed, total, current file (empty in the first report)
  std::function<void(std::uint32_t, std::uint32_t, const std::string&)> progress;
};

// The embedded UCS catalogue behind the derivation's interface.
const UcsCatalogue& embedded_ucs_lookup();

// The `ucs` and `description` rows of a file as the scan stores them: the
// iXML of a WAV, the record's description and comment, the CatID and the
// file name of `relative_path`. `info` none: the file could not be parsed.
UcsFields derive_file_ucs_and_description(const std::filesystem::path& path,
                                          std::string_view relative_path,
                                          const std::optional<audio_core::AudioFileInfo>& info,
                                          const UcsCatalogue& catalogue = embedded_ucs_lookup());

// Takes the write gate's read side around each batch write only.
Result<FilePassSummary, LibrarySyncError> scan_files_pass(
    database::Db& db, const std::string& uuid, const std::filesystem::path& root,
    const std::vector<PendingFile>& pending, std::uint32_t library_id, FairGate& write_gate,
    const FilePassOptions& options, const UcsCatalogue& catalogue = embedded_ucs_lookup());

}  // namespace orvane::infra::scan
