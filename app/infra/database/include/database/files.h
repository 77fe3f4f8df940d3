#pragma once
// Readers of a library's files and the writers that link files to tags:
// size and time of one file, the folder tree, the file record of the detail
// view, UCS metadata to tags, the play history and the scratch items with
// their metadata.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"
#include "database/full_scan.h"
#include "database/libraries.h"

namespace orvane::infra::database {

// (size_bytes, modified_at, full_gen) of one file; nothing when it has no row.
// Errors: LibraryMissing, Sqlite.
[[nodiscard]] Result<std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>>, DbError>
load_file_size_mtime(Db& db, std::string_view uuid, std::int64_t file_id);

struct FolderTreeNode {
  std::string path;  // relative to the library root, '/'-separated
  std::string name;
  std::vector<FolderTreeNode> children;  // ascending byte order of name
  std::uint32_t file_count = 0;
  std::uint32_t deep_file_count = 0;
};

// The library's folders built from its files' relative paths (only '/'
// separates; a backslash is part of a name). Errors: NotFound, Db.
[[nodiscard]] Result<std::vector<FolderTreeNode>, LibraryError> load_folder_tree(Db& db,
                                                                                 std::uint32_t library_id);

// The columns callers put into their SELECT on lib.files (alias f).
inline constexpr std::string_view kLibraryFileColumns =
    "f.id, f.relative_path, f.file_name, f.extension, f.size_bytes, f.modified_at, "
    "f.format_type, f.sample_rate, f.bit_depth, f.channels, f.bit_rate, f.duration_ms, "
    "f.loop_start_sample, f.loop_end_sample, f.analyzed_at, f.encoding, f.rating";

struct LibraryFileRow {
  std::uint32_t id = 0;  // 0 when the stored id is outside 1..4294967295
  std::uint32_t library_id = 0;
  std::string library_uuid, library_name, library_root;
  std::string relative_path, file_name, extension;
  std::uint64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::optional<std::string> format_type;
  std::optional<std::uint32_t> sample_rate, bit_depth, channels, bit_rate;
  std::optional<std::int64_t> duration_ms, loop_start_sample, loop_end_sample, analyzed_at;
  std::optional<std::string> encoding;
  std::uint8_t rating = 0;
};

// Maps the current row of a statement selecting kLibraryFileColumns.
[[nodiscard]] Result<LibraryFileRow, SqliteError> map_library_file_row(const Statement& row,
                                                                       std::uint32_t library_id,
                                                                       const LibraryBrief& library);

// Writes (file id, tag id) links into the library's file_tags, one
// transaction; returns the links actually added and the number handed over.
// Errors: NotFound, Db.
struct InsertedFileTags {
  std::vector<std::pair<std::int64_t, std::uint32_t>> added;
  std::uint32_t processed = 0;
};
[[nodiscard]] Result<InsertedFileTags, LibraryError> insert_file_tags(
    Db& db, std::uint32_t library_id,
    const std::vector<std::pair<std::int64_t, std::uint32_t>>& links);

struct ScanAutotagOutcome {
  std::vector<std::pair<std::int64_t, std::uint32_t>> attached;
  std::uint32_t processed = 0;
  std::uint32_t created_tags = 0;
  std::uint32_t tagged_files = 0;
};

// Turns the `ucs` metadata of `file_ids` into tags UCS/Category/SubCategory
// (created where missing) and links each file to the deepest one. Stops early,
// keeping what was prepared, when the library's scan is cancelled.
// Errors: NotFound, Db, those of insert_file_tags.
[[nodiscard]] Result<ScanAutotagOutcome, LibraryError> apply_scan_ucs_autotag(
    Db& db, std::uint32_t library_id, const std::vector<std::int64_t>& file_ids,
    ScanCoordinatorAccess& coordinator);

// Distinct (library id, file id) pairs of the play history, most recently
// played first. Errors: Sqlite (also for ids outside 32 bits).
[[nodiscard]] Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, DbError>
load_history_played_keys(Db& db);

// Snapshot entries (key, first, second) whose key and chosen number match a
// current (key, number) pair, in snapshot order.
struct SetSnapshotEntry {
  std::string key;
  std::int64_t first = 0;
  std::int64_t second = 0;
  bool operator==(const SetSnapshotEntry&) const = default;
};
std::vector<SetSnapshotEntry> select_matching_set_entries(
    const std::vector<SetSnapshotEntry>& snapshot, bool use_second,
    const std::vector<std::pair<std::string, std::int64_t>>& current);

// A catalogued file by where it lies below the root and its size.
struct CataloguedFile {
  std::string relative_path;
  std::int64_t size_bytes = 0;
  bool operator==(const CataloguedFile&) const = default;
};
// Up to `most` of a library's catalogued files: all of them when there are no
// more, else spread evenly over their ids. Errors: Db. Any thread.
[[nodiscard]] Result<std::vector<CataloguedFile>, DbError> catalogue_sample(Db& db, std::string_view uuid,
                                                                           std::size_t most);
// The size of the regular file at a path, links followed; none when there is
// no such file or it cannot be read.
using RegularFileSize = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
// Whether the folder at `root` holds any of `files`, at its place with its
// size: the mark of the library's own folder, whatever its identity now.
// `size_of` answers for each place looked at (none: the machine's own file
// system). Reads the file system only (blocks as long as it does).
bool folder_holds_any(const std::filesystem::path& root, const std::vector<CataloguedFile>& files,
                      const RegularFileSize& size_of = nullptr);

}  // namespace orvane::infra::database
