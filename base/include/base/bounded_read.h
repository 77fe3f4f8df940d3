#pragma once
// Reading a whole file whose name comes from the data folder or the system,
// where anything may have been put in its place: only a regular file is read
// (a FIFO would block the reader for ever, a link to a device would never
// end), and never more than a cap.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace orvane {

enum class BoundedReadErrorKind {
  Missing,     // no such file
  NotRegular,  // a folder, FIFO, socket or device (also through a link)
  TooLarge,    // more than the cap
  Io,          // open or read failed otherwise
};

struct BoundedReadError {
  BoundedReadErrorKind kind = BoundedReadErrorKind::Io;
  std::string reason;   // the system's reason or ours, e.g. "Is a directory"
  std::string message;  // "<path>: <reason>"
};

// The whole content of `path` when it is a regular file of at most
// `max_bytes` bytes. Opening never blocks (a FIFO is refused, not waited on);
// a file that grows past the cap while being read is TooLarge too. Any
// thread; blocks on disk I/O only.
Result<std::string, BoundedReadError> read_regular_file(const std::filesystem::path& path,
                                                        std::uint64_t max_bytes);

}  // namespace orvane
