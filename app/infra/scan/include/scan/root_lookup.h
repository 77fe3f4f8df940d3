#pragma once
// The command line's reply when a `dir:` path names no folder within a
// library: one wording for every command that takes such a path.
#include <string>
#include <string_view>

namespace orvane::infra::scan {

inline constexpr const char* kDirScopeHint =
    "dir: takes a folder inside a registered library (see: orvane get libraries)";
// "no library folder at: {path}", the path as the caller wrote it: the one
// wording of every reply to a `dir:` path no library folder is at.
std::string no_library_folder_message(std::string_view path);

}  // namespace orvane::infra::scan
