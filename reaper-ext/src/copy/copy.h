#pragma once
// Copies of sent sounds in the copy folder: the folder rule, the library
// folder rule, one file's copy under a free name (or an identical file found
// there) with its modification time kept, and paths compared as file-system
// identities.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::reaper {

// Source path exactly as sent -> the copy chosen for it, for one request.
using CopyCache = std::map<std::string, std::string>;

struct CopiedFile {
  std::string path;
  bool reused = false;  // false only when this call wrote a new file
};

struct FolderDecision {
  std::string folder;  // set on success
  std::string error;   // set on failure
};

// copy_dir when absolute; else the project's media folder when that is absolute.
FolderDecision decide_copy_folder(const std::string& copy_dir, const std::string& project_media_folder);

// The first library folder (as listed) that holds or equals `path`.
std::optional<std::string> find_library_folder(const std::string& path, const std::vector<std::string>& libraries);

// Links and "." / ".." resolved through the nearest existing ancestor.
std::string resolve_for_compare(const std::string& path);
std::vector<std::string> path_key(const std::string& resolved);

// The candidate name for counter n (1 to 9999).
std::string candidate_name(const std::string& file_name, int n);

// The copy to open, or the failure text. An empty folder means "no copying".
std::variant<CopiedFile, std::string> copy_media_file(const std::string& source, const std::string& folder,
                                                      CopyCache& cache);

}  // namespace orvane::reaper
