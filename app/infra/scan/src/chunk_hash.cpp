// Content identity of a file without reading all of it, and catalogue paths on disk.
#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "base/unicode.h"
#include "scan/library_scan.h"

namespace orvane::infra::scan {
namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
// Twice kEdgeBytes, so in any longer file the two edges cannot overlap.
constexpr std::uint64_t kWholeFileMax = 131072;
constexpr std::uint64_t kEdgeBytes = 65536;

// FNV-1a over the bytes, continuing from `h`, so a second call extends the hash of the first. The
// cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the upper bits.
std::uint64_t fnv(std::uint64_t h, const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= kFnvPrime;
  }
  return h;
}

}  // namespace

// Up to kWholeFileMax the whole file is hashed, above it only both edges: of 200000 bytes, 0 to
// 65535 and 134464 to 199999. Neither the middle nor the length enters the hash. Any open, seek or
// read failure gives nothing.
std::optional<std::uint64_t> compute_chunk_hash(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto end = in.tellg();
  if (end < 0) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(end);
  in.seekg(0);
  std::string buffer;
  if (length <= kWholeFileMax) {
    buffer.resize(length);
    // An empty file skips the read and hashes to kFnvBasis.
    if (length && !in.read(buffer.data(), static_cast<std::streamsize>(length))) return std::nullopt;
    return fnv(kFnvBasis, buffer.data(), buffer.size());
  }
  buffer.resize(kEdgeBytes);
  if (!in.read(buffer.data(), kEdgeBytes)) return std::nullopt;
  std::uint64_t h = fnv(kFnvBasis, buffer.data(), buffer.size());
  if (!in.seekg(static_cast<std::streamoff>(length - kEdgeBytes))) return std::nullopt;
  if (!in.read(buffer.data(), kEdgeBytes)) return std::nullopt;
  return fnv(h, buffer.data(), buffer.size());
}

// The composed spelling wins when both exist, and is also returned when neither does, so the
// result need not exist.
std::filesystem::path library_file_path(const std::filesystem::path& root,
                                        std::string_view relative_path) {
  const std::filesystem::path nfc = root / std::string(relative_path);
  // ASCII text has no decomposed form, which spares most lookups the disk checks.
  const bool ascii = std::all_of(relative_path.begin(), relative_path.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return nfc;
  const std::string nfd = to_nfd(relative_path);
  if (nfd == relative_path) return nfc;
  std::error_code ec;
  if (std::filesystem::exists(nfc, ec)) return nfc;
  const std::filesystem::path decomposed = root / nfd;
  if (std::filesystem::exists(decomposed, ec)) return decomposed;
  return nfc;
}

// Sorting makes the result independent of listing order, and NFC makes it independent of how a
// name is composed.
std::string content_fingerprint(std::vector<std::pair<std::string, std::uint64_t>> files) {
  std::vector<std::string> lines;
  lines.reserve(files.size());
  for (auto& [path, size] : files) {
    std::string line = to_nfc(path);
    line.push_back('\0');
    line += std::to_string(size);
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) joined.push_back('\n');
    joined += lines[i];
  }
  const std::uint64_t a = fnv(kFnvBasis, joined.data(), joined.size());
  // A second run from another start value fills the other 16 hex digits.
  const std::uint64_t b = fnv(0x84222325cbf29ce4ull, joined.data(), joined.size());
  return fmt::format("{:016x}{:016x}", a, b);
}

}  // namespace orvane::infra::scan
