#pragma once
// Files that are either wholly old or wholly new, even across a crash: write a
// unique temporary name in the same folder, fsync, rename over the target,
// fsync the folder.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane {

struct FileWriteError {
  std::filesystem::path path;
  std::string message;  // the system's reason, e.g. "No space left on device"
  // Whether the new bytes could not be written to the temporary file, or
  // the temporary file could not replace the target.
  bool replacing = false;
};

// Replaces `target` with `bytes`. On failure the old file is untouched and no
// temporary file is left behind. Any thread; blocks on disk I/O.
Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes);
Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view text);

// Takes the group's and others' rights off an existing regular file (the data
// folder's databases list paths and names no other user may read). SQLite
// gives a database's -wal and -shm files the database file's mode, so doing
// this right after opening covers them. Failures are ignored. Any thread.
void make_owner_only(const std::filesystem::path& file);

}  // namespace orvane
