// Small whole-file reads and writes over the POSIX calls, keeping errno's text.
#include "platform/small_files.h"
#include "base/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/bounded_read.h"
#include "base/unique_fd.h"

namespace orvane::platform {
namespace {

std::string reason(int error) { return std::strerror(error); }

}  // namespace

Result<std::string, std::string> read_small_file(const std::filesystem::path& path,
                                                 std::uint64_t max_bytes) {
  auto text = read_regular_file(path, max_bytes);
  if (!text) return unexpected(std::move(text.error().reason));
  return std::move(*text);
}

Result<void, std::string> write_small_file(const std::filesystem::path& path,
                                           std::string_view text) {
  // Its files are the data folder's (the window's language and theme): the owner's alone.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (fd.get() < 0) return unexpected(reason(errno));
  while (!text.empty()) {
    ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(reason(errno));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace orvane::platform
