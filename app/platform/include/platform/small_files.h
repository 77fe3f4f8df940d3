#pragma once
// Whole reads and in-place writes of small files, with the system's reason on
// failure ("Permission denied", "Is a directory"). Any thread; blocks on I/O.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::platform {

// The largest file read_small_file reads unless told otherwise.
inline constexpr std::uint64_t kSmallFileMaxBytes = std::uint64_t{16} << 20;

// The whole file, when it is a regular file of at most `max_bytes` bytes: a
// FIFO or device in its place is refused without waiting ("not a regular
// file"), a larger file too ("larger than N bytes").
Result<std::string, std::string> read_small_file(const std::filesystem::path& path,
                                                 std::uint64_t max_bytes = kSmallFileMaxBytes);

// Creates or truncates `path` and writes `text` whole, repeating interrupted
// and partial writes.
Result<void, std::string> write_small_file(const std::filesystem::path& path,
                                           std::string_view text);

}  // namespace orvane::platform
