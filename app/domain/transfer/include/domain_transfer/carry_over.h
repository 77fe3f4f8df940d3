#pragma once
// What follows the user's sounds from an older copy of a library to the copy
// an import brings: the correspondence of old and new files (by relative
// path, exactly or through the path key, never by name and size), the files
// the core database refers to, the tags, ratings and folder colours of the
// old catalogue and their writing into the new one with an undo record, and
// the library scope of smart collections.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"
#include "domain_collections/collection_import.h"

namespace orvane::domain::transfer {

using infra::database::Connection;
using infra::database::DbError;

// Old file id -> its counterpart in the new library, or none (unmatched).
struct FileCarryMap {
  std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> entries;
  bool old_meta_missing = false;
  std::optional<std::uint32_t> new_id(std::uint32_t old_id) const {
    auto it = entries.find(old_id);
    return it == entries.end() ? std::nullopt : it->second;
  }
};

struct UserDataSnapshot {
  std::vector<std::pair<std::uint32_t, std::int64_t>> tag_rows;     // (old file id, tag id)
  std::vector<std::pair<std::uint32_t, std::int64_t>> rating_rows;  // (old file id, rating > 0)
  std::vector<std::pair<std::string, std::string>> folder_colours;  // (path, colour)
  FileCarryMap file_map;                                            // every old file
  bool old_meta_missing = false;
};

// What apply_user_data changed, for restore_library_user_data.
using UserDataUndo = collections::UserDataTakeBack;

struct CarryOutcome {
  std::uint32_t tags_carried = 0;
  std::uint32_t ratings_kept = 0;
  UserDataUndo undo;
};

// Plain connections to catalogue files outside the shared handle, with a
// 5000 ms busy timeout. Neither creates a missing file.
[[nodiscard]] Result<Connection, DbError> open_db_read_only(const std::filesystem::path& path);
[[nodiscard]] Result<Connection, DbError> open_db_read_write(const std::filesystem::path& path);

// File ids of the library's collection members and checked entries, sorted.
[[nodiscard]] Result<std::set<std::uint32_t>, DbError> read_referenced_file_ids(
    Connection& core, std::uint32_t library_id);
// (id, path or none when the old catalogue has no such row), ascending by id.
[[nodiscard]] Result<std::vector<std::pair<std::uint32_t, std::optional<std::string>>>, DbError>
read_relative_paths(Connection& old_meta, const std::set<std::uint32_t>& ids);
// `files` (id, relative_path) on `files_db` is the new side.
[[nodiscard]] Result<FileCarryMap, DbError> match_files_by_path(
    Connection& files_db,
    const std::vector<std::pair<std::uint32_t, std::optional<std::string>>>& old_files);
// The referenced files of the old library mapped onto `new_meta`'s files; a
// missing old catalogue maps them all to none with old_meta_missing set.
[[nodiscard]] Result<FileCarryMap, DbError> map_referenced_files(
    Connection& core, std::uint32_t old_library_id, const std::filesystem::path& old_meta,
    Connection& new_meta);

[[nodiscard]] Result<UserDataSnapshot, DbError> read_user_data(
    const std::filesystem::path& old_meta, Connection& new_meta);
[[nodiscard]] Result<UserDataSnapshot, DbError> read_user_data_from_db(Connection& old_meta,
                                                                       Connection& new_meta);

// Tags always; ratings (the old one wins) and folder colours only with
// `include_ratings_and_colours`. One transaction on the new catalogue: on a
// failure nothing of it stays.
[[nodiscard]] Result<CarryOutcome, DbError> apply_user_data(const std::filesystem::path& new_meta,
                                                            const UserDataSnapshot& snapshot,
                                                            bool include_ratings_and_colours);

// The smart query with its library scope moved from `old_id` to `new_id`
// (compact, keys sorted), or none when it names no old id or is not a JSON object.
std::optional<std::string> repoint_smart_query(std::string_view query, std::uint32_t old_id,
                                               std::uint32_t new_id);

}  // namespace orvane::domain::transfer
