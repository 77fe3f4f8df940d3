// The operations log of changing commands.
#include "cli/operations_log.h"
#include "text_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

namespace orvane::cli {
namespace {

constexpr std::size_t kMaxWordChars = 500;
constexpr std::size_t kMaxRefs = 20;

std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

// Byte length of the first `chars` UTF-8 characters, or none when shorter.
std::optional<std::size_t> prefix_of_chars(std::string_view s, std::size_t chars) {
  std::size_t i = 0, n = 0;
  while (i < s.size()) {
    if (n == chars) return i;
    auto lead = static_cast<unsigned char>(s[i]);
    i += lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    ++n;
  }
  return std::nullopt;
}

}  // namespace

std::string display_word(std::string_view word) {
  std::string text(word);
  if (auto cut = prefix_of_chars(word, kMaxWordChars)) text = std::string(word.substr(0, *cut)) + "\u2026";
  std::string escaped = escape_controls(text);
  if (!escaped.empty() && escaped.find_first_of("' \"") == std::string::npos) return escaped;
  std::string quoted = "\"";
  for (char c : escaped) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string describe_command_line(const CmdRequest& request) {
  std::string line = "orvane " + request.verb;
  if (request.target) line += " " + *request.target;
  for (std::size_t i = 0; i < request.refs.size() && i < kMaxRefs; ++i) line += " " + display_word(request.refs[i]);
  if (request.refs.size() > kMaxRefs) line += " (+" + std::to_string(request.refs.size() - kMaxRefs) + " more)";
  for (const auto& [name, values] : request.flags)
    for (const auto& value : values) {
      line += " --" + name;
      if (value != "true") line += " " + display_word(value);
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
  std::lock_guard lock(log_mutex());
  std::error_code ec;
  std::filesystem::create_directories(logs_folder, ec);
  if (ec) return unexpected(ec.message());
  const auto path = logs_folder / "cli-operations.log";
  if (auto size = std::filesystem::file_size(path, ec); !ec && size >= kOperationsLogRotateBytes) {
    std::filesystem::rename(path, logs_folder / "cli-operations.log.1", ec);
    if (ec) return unexpected(ec.message());
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return unexpected(std::string(std::strerror(errno)));
  std::string text = std::string(line) + "\n";
  ssize_t n = ::write(fd, text.data(), text.size());
  int err = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) return unexpected(n < 0 ? std::string(std::strerror(err)) : "short write");
  return {};
}

}  // namespace orvane::cli
