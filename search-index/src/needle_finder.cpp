/*
 * Searches a text for a needle by testing many start places at once: a place is a candidate when
 * the needle's first byte matches there and its last byte matches k - 1 further on, and only then
 * are the bytes between compared. Both public searches go through find_stepping, which settles
 * empty, too long and one-byte needles first. The 32-wide steps, the 16-wide steps and a byte loop
 * then share one position, each going on where the last stopped, so the first match found is the
 * lowest.
 */
#include "needle_finder.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVANE_NEEDLE_WIDE_STEPS 1
#endif

namespace orvane::search_index {
namespace {

// The bytes between a needle's first and last: most needles are words, a
// few bytes long, compared here rather than through a call.
inline bool middle_equal(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  // For a two-byte needle n is 0 and this passes at once, as its first and last bytes are the
  // whole needle.
  for (std::size_t j = 0; j < n; ++j) {
    if (a[j] != b[j]) return false;
  }
  return true;
}

#if defined(ORVANE_NEEDLE_WIDE_STEPS)
bool wide_steps_supported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}

// Thirty-two places a step from `i` on while both loads stay inside the
// text; `i` is left where the steps stopped.
__attribute__((target("avx2"))) std::size_t find_in_steps_of_32(const char* p, std::size_t n, const char* q,
                                                                 std::size_t k, std::size_t& i) {
  const __m256i first = _mm256_set1_epi8(q[0]);
  const __m256i last = _mm256_set1_epi8(q[k - 1]);
  // The second load ends at i + k + 30, which must be below n. With k = 3 and n = 40 one step runs
  // and i stops at 32, leaving places 32 to 37 to the narrower loops.
  for (; i + k + 31 <= n; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + k - 1));
    auto hits = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
    while (hits != 0) {
      // The lowest set bit is the earliest place, so candidates are tried in text order: hits
      // 0b10100 gives bit 2, then bit 4.
      const auto bit = static_cast<std::size_t>(__builtin_ctz(hits));
      if (middle_equal(p + i + bit + 1, q + 1, k - 2)) return i + bit;
      hits &= hits - 1;
    }
  }
  return NeedleFinder::npos;
}
#endif

}  // namespace

std::size_t NeedleFinder::find(std::string_view text, std::size_t from) const {
  return find_stepping(text, from, true);
}

std::size_t NeedleFinder::find_in_sixteens_for_tests(std::string_view text, std::size_t from) const {
  return find_stepping(text, from, false);
}

std::size_t NeedleFinder::find_stepping(std::string_view text, std::size_t from, bool wide) const {
  const std::size_t k = needle_.size();
  const std::size_t n = text.size();
  // Written as a subtraction because from + k could overflow; the first test keeps n - from from
  // wrapping.
  if (from > n || k > n - from) return npos;
  if (k == 0) return from;
  const char* p = text.data();
  const char* q = needle_.data();
  // One-byte needles must leave here, since k - 2 below would wrap to a huge length.
  if (k == 1) {
    const void* at = std::memchr(p + from, q[0], n - from);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - p) : npos;
  }
  std::size_t i = from;
#if defined(ORVANE_NEEDLE_WIDE_STEPS)
  if (wide && wide_steps_supported()) {
    const std::size_t at = find_in_steps_of_32(p, n, q, k, i);
    if (at != npos) return at;
  }
#else
  (void)wide;
#endif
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
      if (middle_equal(p + i + bit + 1, q + 1, k - 2)) return i + bit;
      hits &= hits - 1;
    }
  }
#endif
  for (; i + k <= n; ++i) {
    if (p[i] == q[0] && p[i + k - 1] == q[k - 1] && middle_equal(p + i + 1, q + 1, k - 2)) return i;
  }
  return npos;
}

}  // namespace orvane::search_index
