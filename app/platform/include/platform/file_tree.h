#pragma once
// Removing and moving folder trees without ever following a symbolic link: a
// link inside a tree is removed as a link, never entered, so a clean-up can
// not reach files outside the folder it was given.
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvane::platform {

// What an entry is, seen without following a final link.
enum class EntryKind { Missing, File, Folder, Link, Other };
EntryKind entry_kind(const std::filesystem::path& path);

// Removes `path` and, for a real folder, everything in it. A link is removed as
// a link. Missing is no error.
Result<void, std::string> remove_tree(const std::filesystem::path& path);

// Moves `path` into `aside_dir` (created when missing) under its own name, or
// with "-<n>" appended when that name is taken. Returns the new path.
Result<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path,
                                                      const std::filesystem::path& aside_dir);

// A folder's entries in the order the system lists them, without "." and "..".
// An entry the system fails to return is skipped with its error in
// `unreadable`, and the listing goes on with the next one.
struct FolderListing {
  std::vector<std::filesystem::path> entries;
  std::vector<std::string> unreadable;
};
// Errors: the folder cannot be opened (missing, not a folder, refused).
Result<FolderListing, std::string> list_folder(const std::filesystem::path& folder);

}  // namespace orvane::platform
