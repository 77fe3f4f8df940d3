#pragma once
// Files that are either wholly old or wholly new, even across a crash: write a
// unique temporary name in the same folder, fsync, rename over the target,
// fsync the folder.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace orvane {

struct FileWriteError {
  std::filesystem::path path;
  std::string message;  // the system's reason, e.g. "No space left on device"
  // Whether the new bytes could not be written to the temporary file, or
  // the temporary file could not replace the target.
  bool replacing = false;
};

// Replaces `target` with `bytes`, the owner's alone (0600: every file so
// written is in the data folder, whose files no other user may read). On
// failure the old file is untouched and no temporary file is left behind. Any
// thread; blocks on disk I/O.
Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes);
Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view text);

// Takes the group's and others' rights off an existing regular file (the data
// folder's databases list paths and names no other user may read). SQLite
// gives a database's -wal and -shm files the database file's mode, so doing
// this right after opening covers them. Failures are ignored. Any thread.
void make_owner_only(const std::filesystem::path& file);

// Makes `folder` and any missing folder above it, each new one the owner's
// alone (0700), and takes the group's and others' rights off `folder` itself
// where an earlier version made it open to them. Folders above it that exist
// are left as they are. Any thread.
std::error_code create_owner_only_folders(const std::filesystem::path& folder);

// Takes the group's and others' rights off `folder` and every folder and
// regular file inside it (links are not followed): what an earlier version
// left open to them becomes the owner's alone, as new ones are made.
// Failures are ignored. Blocks on disk I/O; any thread.
void make_tree_owner_only(const std::filesystem::path& folder);

}  // namespace orvane
