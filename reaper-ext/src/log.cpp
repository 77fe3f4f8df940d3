/*
 * Writes each message to standard error and then, once the shared state holds a log path, to that
 * file. The file is opened and closed for every line, and failures are dropped silently, since
 * there is nowhere left to report them.
 */
#include "log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "state.h"

namespace orvane::reaper {
namespace {

constexpr off_t kLogLimit = 1'048'576;

void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // write may take only part of the text, so the loop goes on from there; an interrupted call is
    // repeated.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string format_log_line(double seconds, const std::string& message) {
  // Written as a negation so that NaN becomes 0 as well.
  if (!(seconds > 0)) seconds = 0;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%.3f", seconds);
  return "[reaper_orvane " + std::string(stamp) + "] " + message + "\n";
}

void log_line(const std::string& message) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double seconds = std::chrono::duration<double>(now).count();
  const std::string line = format_log_line(seconds, message);
  std::fwrite(line.data(), 1, line.size(), stderr);
  const auto path = extension_state().log_file_path.get();
  if (!path) return;
  struct stat st {};
  // A missing file counts as small and is created by the open below.
  const bool too_big = ::lstat(path->c_str(), &st) == 0 && st.st_size > kLogLimit;
  // The folder is private; O_NOFOLLOW still refuses a link in the file's place.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (too_big ? O_TRUNC : O_APPEND);
  const int fd = ::open(path->c_str(), flags, 0600);
  if (fd < 0) return;
  write_all(fd, line);
  ::close(fd);
}

}  // namespace orvane::reaper
