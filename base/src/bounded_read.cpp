// Whole-file reads that refuse anything but a regular file of bounded size.
#include "base/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace orvane {
namespace {

// `message` carries the path in front for people to read, while the bare `reason` stays apart from
// it.
BoundedReadError error(BoundedReadErrorKind kind, const std::filesystem::path& path,
                       const std::string& reason) {
  return {kind, reason, path.string() + ": " + reason};
}

}  // namespace

// Opens first and then judges the descriptor, so the type and size checks hold for the very file
// that is read, even if the path is replaced meanwhile. A result is the complete content; no error
// hands back a partial read.
Result<std::string, BoundedReadError> read_regular_file(const std::filesystem::path& path,
                                                        std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait for one.
  // Regular files ignore the flag.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    // Kept before error() builds its strings, which may change errno.
    const int err = errno;
    return unexpected(error(err == ENOENT ? BoundedReadErrorKind::Missing : BoundedReadErrorKind::Io,
                            path, std::strerror(err)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    return unexpected(error(BoundedReadErrorKind::Io, path, std::strerror(errno)));
  }
  if (!S_ISREG(st.st_mode)) {
    return unexpected(error(BoundedReadErrorKind::NotRegular, path,
                            S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
  }
  const auto too_large = [&] {
    return error(BoundedReadErrorKind::TooLarge, path,
                 "larger than " + std::to_string(max_bytes) + " bytes");
  };
  // Refuses by the reported size before reserving memory. A file of exactly `max_bytes` passes.
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return unexpected(too_large());

  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(error(BoundedReadErrorKind::Io, path, std::strerror(errno)));
    if (n == 0) return out;
    // Checked again on the bytes really read, since a file may grow after fstat: with a limit of
    // 10, 8 bytes held and 4 more read make 12, so the read is refused.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return unexpected(too_large());
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace orvane
