#pragma once
// The library panel's reads: every library with its state, and one library's
// folders as a tree with counts and colours.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "watch/held_libraries.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::library {

// Why a library whose catalogue cannot be opened now is shown unavailable.
inline constexpr std::string_view kLibraryUnavailableDiskFull =
    "データフォルダのディスクがいっぱいのため、このライブラリを開けません。空きができると自動で開きます。";
inline constexpr std::string_view kLibraryUnavailable =
    "このライブラリのデータベースを今は開けません。開けるようになると自動で戻ります。";
// Followed by where and what SQLite could not read: a damaged file does not come back by itself.
inline constexpr std::string_view kLibraryDamaged = "このライブラリのデータベースは壊れているため開けません: ";

// LibraryDto objects in ascending id, then those whose catalogue cannot be
// opened now, with "unavailable" (one of the texts above) and no files.
// `root_missing` answers whether the presence check marked a library's root
// missing (absent: never). `held`: the libraries whose syncing waits, each
// shown as "syncHeld" {kind, reason[, missing, rows]} (null when it does not).
Result<json::Json, std::string> list_libraries(
    infra::database::Db& db, const std::function<bool(std::uint32_t)>& root_missing,
    const infra::watch::HeldLibraries::Details& held = {});

struct FolderNode {
  std::string path;  // '/'-joined below the root
  std::string name;
  std::uint32_t file_count = 0;
  std::uint32_t deep_file_count = 0;
  std::vector<FolderNode> children;  // by name, byte order
};

// The folders of a set of '/'-separated file paths; files in the root count
// in no node. Counts are held at 4294967295.
std::vector<FolderNode> build_folder_tree(const std::vector<std::string>& relative_paths);

// FolderNodeDto objects: `dir_id` gives the search index's folder id (none:
// null), `color` the folder's colour by exact path.
json::Json folder_tree_json(
    const std::vector<FolderNode>& nodes,
    const std::function<std::optional<std::uint32_t>(const std::string& path)>& dir_id,
    const std::function<std::optional<std::string>(const std::string& path)>& color);

struct LibraryFolders {
  std::vector<FolderNode> tree;
  std::vector<std::pair<std::string, std::string>> colors;  // path, colour (later rows win)
};

// The tree and the folder colours of one library, read from its catalogue.
// Errors: "library id {} not found", database error texts.
Result<LibraryFolders, std::string> load_library_folders(infra::database::Db& db,
                                                         std::uint32_t library_id);

}  // namespace orvane::domain::library
