#include "needle_finder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::search_index {

std::size_t NeedleFinder::find(std::string_view text, std::size_t from) const {
  const std::size_t k = needle_.size();
  const std::size_t n = text.size();
  if (from > n || k > n - from) return npos;
  if (k == 0) return from;
  const char* p = text.data();
  const char* q = needle_.data();
  if (k == 1) {
    const void* at = std::memchr(p + from, q[0], n - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - p) : npos;
  }
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(q[0]);
  const __m128i last = _mm_set1_epi8(q[k - 1]);
  // Both loads stay inside the text: the second ends at i + k + 14 < n.
  for (; i + k + 15 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k - 1));
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first),
                                                                      _mm_cmpeq_epi8(b, last))));
    while (hits != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctz(hits));
      if (k == 2 || std::memcmp(p + i + bit + 1, q + 1, k - 2) == 0) return i + bit;
      hits &= hits - 1;
    }
  }
#endif
  for (; i + k <= n; ++i) {
    if (p[i] == q[0] && p[i + k - 1] == q[k - 1] && std::memcmp(p + i, q, k) == 0) return i;
  }
  return npos;
}

}  // namespace orvane::search_index
