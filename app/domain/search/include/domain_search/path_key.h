#pragma once
// Comparable forms of file-system paths. On Linux a file system is
// case-sensitive and a backslash is an ordinary name character, so a path key
// is the path in NFC with trailing '/' removed: never lower-cased, never with
// '\' turned into '/'. "Kick.wav" and "kick.wav" are two different sounds.
#include <optional>
#include <string>
#include <string_view>

namespace orvane::domain::search {

// The comparison key: NFC, trailing '/' removed ("/" and "" give ""). Never fails.
std::string normalize_path_separators(std::string_view path);

// The path below the root (given as a key), by whole components compared
// byte for byte after NFC; doubled '/' are ignored. The remainder keeps the
// input's form, joined by single '/'. Empty when the path is the root itself;
// nothing when it lies elsewhere or the root key is empty.
std::optional<std::string> normalize_match_path(std::string_view path, std::string_view root_key);

// The volume part of a path: "/" for an absolute path, nothing for a relative
// one (Linux has one tree; mounts are reached through it).
std::optional<std::string> volume_root_of(std::string_view path);

// The path without its last component ('/'-separated; a trailing '/' ignored).
// "/" itself, "" and a bare name have the empty parent.
std::string parent_of(std::string_view path);

}  // namespace orvane::domain::search
