// The operations log of changing commands.
#include "cli/operations_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/durable_file.h"
#include "domain_change_events/display_text.h"

namespace orvane::cli {
namespace {

using domain::change_events::truncate_display_text;

// Builds the text of a command and appends lines to a log file that is rotated by size. The number
// of refs written out is capped, so a command with thousands of them still gives a short line.
constexpr std::size_t kMaxRefs = 20;

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string describe_command_line(const CmdRequest& request) {
  std::string line = "orvane " + request.verb;
  if (request.target) line += " " + *request.target;
  for (std::size_t i = 0; i < request.refs.size() && i < kMaxRefs; ++i) line += " " + truncate_display_text(request.refs[i]);
  // With 23 refs, the first 20 are written, followed by " (+3 more)".
  if (request.refs.size() > kMaxRefs) line += " (+" + std::to_string(request.refs.size() - kMaxRefs) + " more)";
  for (const auto& [name, values] : request.flags)
    for (const auto& value : values) {
      line += " --" + name;
      // A value of "true" is shown as the bare flag.
      if (value != "true") line += " " + truncate_display_text(value);
    }
  return line;
}

std::string utc_now_text() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

Result<void, std::string> append_operations_log_line(const std::filesystem::path& logs_folder, std::string_view line) {
  // Held through the size check, rename and write, so no other thread of this process can rotate
  // the file in between.
  std::lock_guard lock(log_mutex());
  std::error_code ec = create_owner_only_folders(logs_folder);
  if (ec) return unexpected(ec.message());
  const auto path = logs_folder / "cli-operations.log";
  // A failed size query, as when no log exists yet, skips rotation. The rename replaces an earlier
  // ".1" file, so one old log is kept.
  if (auto size = std::filesystem::file_size(path, ec); !ec && size >= kOperationsLogRotateBytes) {
    std::filesystem::rename(path, logs_folder / "cli-operations.log.1", ec);
    if (ec) return unexpected(ec.message());
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected(std::string(std::strerror(errno)));
  // Line and newline go out in one write on an O_APPEND descriptor, which places them at the
  // file's current end.
  std::string text = std::string(line) + "\n";
  ssize_t n = ::write(fd, text.data(), text.size());
  // Saved before close, which may change errno.
  int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) return unexpected(n < 0 ? std::string(std::strerror(err)) : "short write");
  return {};
}

}  // namespace orvane::cli
