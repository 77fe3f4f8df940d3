#pragma once
// Finding a moved library: which libraries have a stored root, a small
// sample of a library's files, and whether a candidate folder holds them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"
#include "database/paths.h"

namespace orvane::infra::database {

struct LibraryRootRecord {
  std::uint32_t id = 0;
  std::string uuid;
  std::string display_name;
  std::string root_path;  // as stored, never empty here
  std::optional<std::string> root_fs_id;
};

struct RootedLibrary {
  std::uint32_t id = 0;
  std::string uuid;
  std::string display_name;
  std::string root_path;
  std::string root_fs_id;  // empty: none stored
};

// Libraries with a non-empty stored root. Errors: IoError "could not read the
// libraries: {DbError}".
[[nodiscard]] Result<std::vector<LibraryRootRecord>, IoError> load_libraries_for_root_match(Db& db);
// The same, ascending id, roots as stored. Errors: Sqlite.
[[nodiscard]] Result<std::vector<RootedLibrary>, DbError> load_rooted_libraries(Db& db);

struct SampledFile {
  std::int64_t id = 0;
  std::string relative_path;
  std::int64_t size_bytes = 0;
  std::optional<std::int64_t> sample_rate, channels, bit_depth, total_samples;
};

// n files spread over the id range of `files` (first and last included, or at
// the midpoints of n equal parts). `conn` must see a `files` table.
[[nodiscard]] Result<std::vector<SampledFile>, DbError> library_file_id_span(Connection& conn,
                                                                             int n,
                                                                             bool midpoints);

struct LibrarySample {
  std::vector<SampledFile> samples;
  std::vector<std::string> top_folders;  // thorough mode only
};
[[nodiscard]] Result<LibrarySample, DbError> sample_library_files(Connection& conn, bool thorough);

enum class MatchPrecision { Exists, Size, Header };
enum class FileCheckOutcome { Present, Missing, Differs };

// What a header probe of an audio file gives (absent when it cannot be parsed).
struct AudioFileInfo {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;
  std::int64_t total_samples = 0;  // -1 when the probed count does not fit
};
using AudioProbe = std::function<std::optional<AudioFileInfo>(const std::filesystem::path&)>;

// Header precision needs `probe`; the other precisions ignore it.
FileCheckOutcome check_sampled_file(const std::filesystem::path& root, const SampledFile& sample,
                                    MatchPrecision precision, const AudioProbe& probe = {});

// Stores a library root's file-system identity where none is stored yet (a
// stored one is never replaced: it names the folder the library was found in).
[[nodiscard]] Result<void, DbError> store_root_fs_id(Db& db, std::uint32_t library_id, std::string_view identity);

// Fills in the identity of every library root that has none, as its folder
// reads now: roots that cannot be resolved or read are left for a later
// start. The number of libraries whose identity was read and written, or the
// IoError of load_libraries_for_root_match. A failed store is logged and
// still counted.
[[nodiscard]] Result<std::uint32_t, IoError> backfill_root_fs_ids(Db& db);

}  // namespace orvane::infra::database
