// The content fingerprint of a library: its files' paths and sizes.
#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "fingerprint.h"
#include "scan/library_scan.h"

namespace orvane::infra::scan {
namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;

std::uint64_t fnv(std::uint64_t h, const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(data[i]);
    h *= kFnvPrime;
  }
  return h;
}

bool ascii_only(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Both halves of the fingerprint over the same text, fed piece by piece.
struct FingerprintHash {
  std::uint64_t a = kFnvBasis;
  std::uint64_t b = 0x84222325cbf29ce4ull;
  bool first = true;
  void line(std::string_view path, std::uint64_t size) {
    if (!first) feed("\n", 1);
    first = false;
    feed(path.data(), path.size());
    feed("\0", 1);
    const std::string digits = std::to_string(size);
    feed(digits.data(), digits.size());
  }
  void feed(const char* data, std::size_t n) {
    a = fnv(a, data, n);
    b = fnv(b, data, n);
  }
  std::string text() const { return fmt::format("{:016x}{:016x}", a, b); }
};

// Lines "path NUL size" sort as (path, size as decimal text) do: the NUL sorts
// before every character a path can hold.
bool line_less(std::string_view pa, std::uint64_t sa, std::string_view pb, std::uint64_t sb) {
  if (pa != pb) return pa < pb;
  return std::to_string(sa) < std::to_string(sb);
}

}  // namespace

std::string fingerprint_of(std::size_t count,
                           const std::function<std::pair<std::string_view, std::uint64_t>(std::size_t)>& at) {
  // Paths are converted to NFC only when they are not already, so the usual
  // listing costs no copies of its paths.
  std::deque<std::string> converted;  // stable addresses for the views below
  std::vector<std::pair<std::string_view, std::uint64_t>> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto [path, size] = at(i);
    if (!ascii_only(path) && !is_nfc(path)) {
      converted.push_back(to_nfc(path));
      path = converted.back();
    }
    lines.emplace_back(path, size);
  }
  std::sort(lines.begin(), lines.end(), [](const auto& x, const auto& y) {
    return line_less(x.first, x.second, y.first, y.second);
  });
  FingerprintHash h;
  for (const auto& [path, size] : lines) h.line(path, size);
  return h.text();
}

std::string content_fingerprint(std::vector<std::pair<std::string, std::uint64_t>> files) {
  return fingerprint_of(files.size(), [&](std::size_t i) {
    return std::pair<std::string_view, std::uint64_t>(files[i].first, files[i].second);
  });
}

std::optional<std::string> sorted_content_fingerprint(
    const std::function<std::optional<std::pair<std::string_view, std::uint64_t>>()>& next) {
  FingerprintHash h;
  std::string previous;
  bool any = false;
  while (auto row = next()) {
    auto [path, size] = *row;
    if (!ascii_only(path) && !is_nfc(path)) return std::nullopt;
    if (any && !(previous < path)) return std::nullopt;
    previous.assign(path);
    any = true;
    h.line(path, size);
  }
  return h.text();
}

}  // namespace orvane::infra::scan
