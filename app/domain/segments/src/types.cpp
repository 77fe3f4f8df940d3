/*
 * Formats a file key for messages and hashes bytes with 64-bit FNV-1a.
 */
#include "domain_segments/types.h"

#include <fmt/format.h>

namespace orvane::domain::segments {

std::string debug_text(const FileKey& key) {
  return fmt::format("FileKey {{ library_id: {}, file_id: {} }}", key.library_id, key.file_id);
}

// The multiplication wraps modulo 2^64 by design. Size 0 returns the start value without reading
// data.
std::uint64_t fnv1a64(const void* data, std::size_t size) {
  std::uint64_t h = 14695981039346656037ull;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace orvane::domain::segments
