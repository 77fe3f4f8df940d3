#pragma once
// Path text and file identity helpers shared by many subsystems. On Linux a
// backslash is an ordinary name character and names are case-sensitive:
// paths are compared byte for byte after NFC, never case-folded, and no
// separator is ever rewritten.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"

namespace orvane::infra::database {

struct IoError {
  std::error_code code;  // empty for errors of the general kind
  std::string message;
  std::string display() const { return message; }
};

// The text of a path as shown to people (invalid UTF-8 replaced by U+FFFD).
std::string path_to_display_string(const std::filesystem::path& path);

// The key under which two spellings of one location compare equal: NFC,
// trailing slashes removed (the root "/" stays). Case and backslashes are kept.
std::string path_match_key(const std::filesystem::path& path);

// The file-system identity of a device and inode, "unix:<dev hex>:<ino hex>"
// in lower-case hex without leading zeros: the one form every part of the
// program writes (libraries.root_fs_id, the export guard, presence checks).
std::string format_file_identity(std::uint64_t dev, std::uint64_t ino);

// Whether two stored or read identities name one file system object. Earlier
// versions wrote some identities with each number padded to 16 digits, so
// "unix:<dev>:<ino>" texts compare by their numbers; any other text compares
// byte for byte.
bool same_file_identity(std::string_view a, std::string_view b);

// The identity of a file or folder in the form above. Errors: the metadata
// error (e.g. not found).
[[nodiscard]] Result<std::string, IoError> read_file_identity(const std::filesystem::path& path);

// The deepest existing ancestor of `path` resolved by the file system,
// followed by the remaining components unchanged; the path unchanged when no
// ancestor resolves.
std::filesystem::path resolve_existing_path(const std::filesystem::path& path);

// The root path followed by every non-empty '/'-separated segment.
std::filesystem::path join_relative_path(const std::filesystem::path& root,
                                         std::string_view relative_path);
// Where a catalogued file is on disk: the one way from a stored path (NFC) back
// to its file. The path as stored when it exists, else its decomposed (NFD)
// form, else, folder by folder, a name whose NFC form is the stored name
// (letters decomposed in part): as stored first, then decomposed, then the
// folder's other spellings in the folder's own order. Compared byte for byte
// after NFC, never case-folded. When nothing matches, the path as stored.
// An empty root, or a path with no letter that decomposes (ASCII, kanji), is
// only joined. Folder listings are kept while their folder is unchanged,
// so a job over many files lists each folder once. Any thread.
std::filesystem::path locate_library_file(const std::filesystem::path& root,
                                          std::string_view relative_path);

// FNV-1a 64 of a file: whole when it is at most 128 KiB, else its first and
// last 64 KiB. Nothing when it cannot be opened or read.
std::optional<std::uint64_t> compute_chunk_hash(const std::filesystem::path& path);

// A version text's components: leading 'v's removed, split at every '.'.
std::vector<std::string> version_components(std::string_view version);

}  // namespace orvane::infra::database
