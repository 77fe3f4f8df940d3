#pragma once
// Whole reads and in-place writes of small files, with the system's reason on
// failure ("Permission denied", "Is a directory"). Any thread; blocks on I/O.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::platform {

Result<std::string, std::string> read_small_file(const std::filesystem::path& path);

// Creates or truncates `path` and writes `text` whole, repeating interrupted
// and partial writes.
Result<void, std::string> write_small_file(const std::filesystem::path& path,
                                           std::string_view text);

}  // namespace orvane::platform
