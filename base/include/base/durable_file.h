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
};

// Replaces `target` with `bytes`. On failure the old file is untouched and no
// temporary file is left behind. Any thread; blocks on disk I/O.
Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& target,
                                                   std::span<const std::byte> bytes);
Result<void, FileWriteError> write_file_atomically(const std::filesystem::path& target,
                                                   std::string_view text);

}  // namespace orvane
