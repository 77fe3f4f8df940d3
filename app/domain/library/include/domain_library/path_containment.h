#pragma once
// Whether two folders overlap. Paths are made canonical first (links
// resolved, "." and ".." gone, trailing separators dropped) and then compared
// component by component, byte for byte: on Linux "Sounds" and "sounds" are
// two folders, "/data/Sounds2" is beside "/data/Sounds", not inside it, and a
// link to a library's folder is that folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::domain::library {

// The path's components: empty and "." components skipped.
std::vector<std::string> path_components(std::string_view path);

// The canonical form of a path that exists (realpath); else the path made
// absolute and lexically normal.
std::filesystem::path canonical_or_normal(const std::filesystem::path& path);

enum class Overlap { Apart, Same, Inside, Contains };

// How `folder` stands to `root`, both already canonical: the same folder,
// inside it, holding it, or apart.
Overlap compare_folders(const std::vector<std::string>& folder, const std::vector<std::string>& root);

}  // namespace orvane::domain::library
