#pragma once
// What the metadata pass and the scan's insertion of new files share: one
// parse of a file's headers and tags with its UCS fields, parsed in parallel,
// the twelve format values bound to a statement, and the stamps of the open
// full-scan generation.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_core/audio_file_info.h"
#include "audio_core/probe_pool.h"
#include "base/result.h"
#include "database/connection.h"
#include "scan/file_pass.h"
#include "scan/ucs_fields.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::infra::scan {

struct ParsedFile {
  std::optional<audio_core::AudioFileInfo> info;  // none: not readable as audio
  UcsFields ucs;
  double header_ms = 0;
  std::string failure;  // the parse error's text when `info` is none
};

// Parses one file and derives its UCS fields; `failure` gets the text of the
// parse error, or is emptied. Runs on a probe worker: logs nothing.
ParsedFile parse_file(const std::filesystem::path& path, std::string_view relative_path,
                      const UcsCatalogue& catalogue, std::string& failure);

// The probe pool of every scan of the process (audio_core/probe_pool.h).
audio_core::ProbePool& scan_probe_pool();

// Parses the files path_of(begin) .. path_of(end - 1) on the scan's probe
// pool and hands each parse to take(i - begin, parse) there (again, on the
// calling thread, for a file only the decoder can tell: `take` must assign).
// `path_of`, `catalogue` and `take` run on the workers: they may compute,
// never log nor use a descriptor. Failures are logged on the calling thread.
void parse_files(const std::filesystem::path& root, std::size_t begin, std::size_t end,
                 const std::function<std::string_view(std::size_t)>& path_of,
                 const UcsCatalogue& catalogue,
                 const std::function<void(std::size_t, ParsedFile&&)>& take);

// Binds format_type .. channel_mask to ?first .. ?first+11.
void bind_format_values(database::Statement& st, int first, const FileFormatUpdate& u);

// Stamps `ids` with the library's open full-scan generation (nothing when
// none is open), in one transaction of core.db.
Result<void, database::DbError> stamp_full_scan_generation(database::Db& db,
                                                           const std::string& uuid,
                                                           const std::vector<std::uint32_t>& ids);

}  // namespace orvane::infra::scan
