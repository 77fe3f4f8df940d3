#pragma once
// From a filesystem path given on the command line to a folder within a
// library, with the libraries' roots as the root resolver reports them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/errors.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::infra::scan {

// The path's segments below `root`, joined by '/', or none. Empty segments do
// not count; segments compare byte for byte after NFC (Linux names are
// case-sensitive and a backslash is a name character). An empty root matches
// nothing.
std::optional<std::string> match_path_below_root(std::string_view path, std::string_view root);

struct LibraryFolderRef {
  std::string library_uuid;
  std::string folder_path;  // '/'-separated as the folder index stores it; empty for the root
  bool operator==(const LibraryFolderRef&) const = default;
};

// A command-line error reply: code "internal" or "notFound".
struct LibraryFolderError {
  std::string code;
  std::string message;
  std::optional<std::string> hint;
};

inline constexpr const char* kDirScopeHint =
    "dir: takes a folder inside a registered library (see: orvane get libraries)";
// "no library folder at: {path}", the path as the caller wrote it: the one
// wording of every reply to a `dir:` path no library folder is at.
std::string no_library_folder_message(std::string_view path);

// The folders the search index knows, as the folder lookup needs them.
class LibraryFolderIndex {
 public:
  virtual ~LibraryFolderIndex() = default;
  // The folder of `library_id` at `relative_path`: that path when the index
  // holds it exactly, else the stored path of the first folder equal to it
  // after lower-casing and NFC, else nothing. Holds the index's lock for the
  // call only. Error: the lock's text ("internal lock poisoned: ...").
  virtual Result<std::optional<std::string>, std::string> find_folder(
      std::uint32_t library_id, std::string_view relative_path) = 0;
};

// The library folder that `path` names, for the command line's `dir:` scope:
// libraries in ascending id, each root compared as in match_path_below_root
// (the stored display path too while the resolver is inactive), the first
// library whose folder index knows the folder wins. Errors: "internal" (the
// library list failed; the index lock is poisoned), "notFound" ("no library
// folder at: {path}" with kDirScopeHint). Any thread; reads the resolver's
// state once.
[[nodiscard]] Result<LibraryFolderRef, LibraryFolderError> resolve_library_folder(
    database::Db& db, LibraryFolderIndex& folders, std::string_view path);

}  // namespace orvane::infra::scan
