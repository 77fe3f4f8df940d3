// Path text, file identity, root containment, staging folders, chunk hash.
#include "database/paths.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "base/unicode.h"
#include "text.h"

namespace orvane::infra::database {

namespace {

// Replaces bytes that are not valid UTF-8 with U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    // The lead byte alone gives the expected length: 0xC3 means 2 bytes, 0xE3 means 3. A
    // continuation byte such as 0x81 cannot start a character and gives 0.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len && i + len <= bytes.size() && is_valid_utf8(bytes.substr(i, len))) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      // One mark for each bad byte, then a new start at the next byte, so good text after the
      // damage is kept. "a" followed by a cut-off E3 81 becomes "a" and two marks.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

// For showing only: two names with different bad bytes can give the same text, so it cannot be
// turned back into the path.
std::string path_to_display_string(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

// Text for comparing paths without touching the disk: "/a/b//" and "/a/b" give one key, and so do
// the NFC and NFD spellings of a name. A lone "/" is kept; links and case are left as they are.
std::string path_match_key(const std::filesystem::path& path) {
  std::string text = lossy_utf8(path.native());
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return to_nfc(text);
}

// Lower-case hex without padding: device 2049 and inode 255 give "unix:801:ff".
std::string format_file_identity(std::uint64_t dev, std::uint64_t ino) {
  return fmt::format("unix:{:x}:{:x}", dev, ino);
}

namespace {

// The two numbers of "unix:<hex>:<hex>"; nothing for any other text.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_file_identity(std::string_view text) {
  constexpr std::string_view kPrefix = "unix:";
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The digits must be used up to the last one. "unix:1:2:3" is refused because the second
    // number would be "2:3", and a value beyond 64 bits is refused as well.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  auto dev = number(text.substr(0, colon));
  auto ino = number(text.substr(colon + 1));
  if (!dev || !ino) return std::nullopt;
  return std::pair{*dev, *ino};
}

}  // namespace

// Compared as numbers where both parse, so "unix:0801:FF" equals "unix:801:ff". Otherwise the
// texts must be identical, which makes two empty ones equal; is_own_folder deals with an empty
// expected identity before it calls this.
bool same_file_identity(std::string_view a, std::string_view b) {
  auto left = parse_file_identity(a);
  auto right = parse_file_identity(b);
  if (left && right) return *left == *right;
  return a == b;
}

// stat follows links, so a linked folder has the identity of its target.
Result<std::string, IoError> read_file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::error_code ec(errno, std::generic_category());
    return unexpected(IoError{ec, ec.message()});
  }
  return format_file_identity(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

// Resolves the longest leading part that canonical accepts and puts the rest back unresolved. If
// /lnk leads to /data and "new" does not exist, "/lnk/new/a" becomes "/data/new/a".
std::filesystem::path resolve_existing_path(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts(path.begin(), path.end());
  for (std::size_t keep = parts.size(); keep > 0; --keep) {
    std::filesystem::path prefix;
    for (std::size_t i = 0; i < keep; ++i) prefix /= parts[i];
    std::error_code ec;
    auto resolved = std::filesystem::canonical(prefix, ec);
    if (ec) continue;
    for (std::size_t i = keep; i < parts.size(); ++i) resolved /= parts[i];
    return resolved;
  }
  // Reached for an empty path, or when not even the first part can be resolved.
  return path;
}

std::filesystem::path join_relative_path(const std::filesystem::path& root,
                                         std::string_view relative_path) {
  std::filesystem::path out = root;
  std::size_t start = 0;
  while (start <= relative_path.size()) {
    std::size_t end = relative_path.find('/', start);
    if (end == std::string_view::npos) end = relative_path.size();
    // Empty segments are skipped, so "/x" under "/r" gives "/r/x". Appending "/x" whole would
    // replace the root, since an absolute path on the right of /= wins.
    if (end > start) out /= std::string(relative_path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// 64-bit FNV-1a over the whole file up to 131072 bytes, beyond that over the first and last 65536
// only. Neither the middle of a large file nor its size enters the hash, so equal hashes do not
// prove equal files.
std::optional<std::uint64_t> compute_chunk_hash(const std::filesystem::path& path) {
  constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  constexpr std::int64_t kWholeLimit = 0x20000;
  constexpr std::size_t kChunk = 0x10000;

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  std::uint64_t hash = kOffsetBasis;
  auto feed = [&](const unsigned char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      hash ^= data[i];
      hash *= kPrime;
    }
  };
  std::array<unsigned char, kChunk> buffer{};
  // Reads exactly `want` bytes at `offset` (fewer is a failure).
  auto read_exact = [&](off_t offset, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd, buffer.data() + got, want - got, offset + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      // End of file before `want` bytes means the file shrank after fstat; that fails instead of
      // hashing a shorter piece.
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  };
  // At exactly 131072 bytes both ways feed the same bytes, so the limit causes no jump in the
  // value. This branch reads to the end of the file, not to st_size; an empty file gives the
  // offset basis.
  if (st.st_size <= kWholeLimit) {
    off_t offset = 0;
    for (;;) {
      ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      feed(buffer.data(), static_cast<std::size_t>(n));
      offset += n;
    }
    return hash;
  }
  if (!read_exact(0, kChunk)) return std::nullopt;
  feed(buffer.data(), kChunk);
  if (!read_exact(st.st_size - static_cast<off_t>(kChunk), kChunk)) return std::nullopt;
  feed(buffer.data(), kChunk);
  return hash;
}

// "v1.2.0" gives "1", "2", "0". The parts stay text and may be empty: "1." gives "1" and "", and
// an empty version gives one empty part, so the result has at least one element.
std::vector<std::string> version_components(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = version.find('.', start);
    if (dot == std::string_view::npos) {
      parts.emplace_back(version.substr(start));
      break;
    }
    parts.emplace_back(version.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

}  // namespace orvane::infra::database
