// Layout of the portable form (little-endian):
//   cookie u32: 12346, then the container count u32 (no run containers); or
//               12347 | (count - 1) << 16, then a bit per container telling
//               which are run containers, (count + 7) / 8 bytes
//   count x (key u16, cardinality - 1 u16)
//   count x offset u32: always without runs, with runs only from 4 containers
//   containers in key order: run (u16 run count, then (start u16, length - 1 u16)
//   pairs), array (cardinality x u16) up to 4096 values, else a 8192-byte bitmap
#include "portable_bitmap_check.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace orvane::search_index {
namespace {

constexpr std::uint32_t kCookieNoRuns = 12346;
constexpr std::uint32_t kCookieRuns = 12347;
constexpr std::uint32_t kNoOffsetThreshold = 4;
constexpr std::uint32_t kMaxArrayValues = 4096;
constexpr std::size_t kBitmapBytes = 8192;
constexpr std::uint32_t kMaxValue16 = 0xFFFF;

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool take(std::size_t n, std::string_view& out) {
    if (bytes_.size() - at_ < n) return false;
    out = bytes_.substr(at_, n);
    at_ += n;
    return true;
  }
  bool u16(std::uint32_t& v) { return fixed<std::uint16_t>(v); }
  bool u32(std::uint32_t& v) { return fixed<std::uint32_t>(v); }
  bool at_end() const { return at_ == bytes_.size(); }

 private:
  template <typename T>
  bool fixed(std::uint32_t& v) {
    std::string_view b;
    if (!take(sizeof(T), b)) return false;
    T raw;
    std::memcpy(&raw, b.data(), sizeof(T));
    v = raw;
    return true;
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

std::uint32_t u16_at(std::string_view b, std::size_t i) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + 2 * i, 2);
  return v;
}

bool array_is_valid(Reader& r, std::uint32_t cardinality) {
  std::string_view values;
  if (!r.take(std::size_t{2} * cardinality, values)) return false;
  for (std::uint32_t i = 1; i < cardinality; ++i)
    if (u16_at(values, i) <= u16_at(values, i - 1)) return false;
  return true;
}

template <typename Count>
std::uint32_t bits_set(std::string_view words, Count count) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < kBitmapBytes; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, words.data() + i, 8);
    bits += count(w);
  }
  return bits;
}

// A start checks hundreds of megabytes of saved bitmaps: with the processor's
// own instruction rather than the portable library call where it has one.
__attribute__((target("popcnt"))) std::uint32_t bits_set_popcnt(std::string_view words) {
  return bits_set(words, [](std::uint64_t w) { return static_cast<std::uint32_t>(__builtin_popcountll(w)); });
}

std::uint32_t bits_set_portable(std::string_view words) {
  return bits_set(words, [](std::uint64_t w) { return static_cast<std::uint32_t>(std::popcount(w)); });
}

const bool kHasPopcnt = __builtin_cpu_supports("popcnt");

bool bitmap_is_valid(Reader& r, std::uint32_t cardinality) {
  std::string_view words;
  if (!r.take(kBitmapBytes, words)) return false;
  return (kHasPopcnt ? bits_set_popcnt(words) : bits_set_portable(words)) == cardinality;
}

bool runs_are_valid(Reader& r, std::uint32_t cardinality) {
  std::uint32_t runs = 0;
  if (!r.u16(runs) || runs == 0) return false;
  std::string_view pairs;
  if (!r.take(std::size_t{4} * runs, pairs)) return false;
  std::uint64_t total = 0;
  std::int64_t previous_end = -1;
  for (std::uint32_t i = 0; i < runs; ++i) {
    std::uint32_t start = u16_at(pairs, 2 * i);
    std::uint32_t length = u16_at(pairs, 2 * i + 1);
    if (static_cast<std::int64_t>(start) <= previous_end) return false;
    if (start + length > kMaxValue16) return false;
    previous_end = start + length;
    total += length + 1;
  }
  return total == cardinality;
}

}  // namespace

bool portable_bitmap_is_valid(std::string_view body) {
  Reader r(body);
  std::uint32_t cookie = 0;
  if (!r.u32(cookie)) return false;
  std::uint32_t count = 0;
  std::string_view run_flags;
  bool has_runs = (cookie & 0xFFFF) == kCookieRuns;
  if (has_runs) {
    count = (cookie >> 16) + 1;
    if (!r.take((count + 7) / 8, run_flags)) return false;
  } else if (cookie == kCookieNoRuns) {
    if (!r.u32(count)) return false;
  } else {
    return false;
  }
  if (count > kMaxValue16 + 1) return false;
  std::string_view header;
  if (!r.take(std::size_t{4} * count, header)) return false;
  if (!has_runs || count >= kNoOffsetThreshold) {
    std::string_view offsets;
    if (!r.take(std::size_t{4} * count, offsets)) return false;
  }
  std::int64_t previous_key = -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t key = u16_at(header, 2 * i);
    std::uint32_t cardinality = u16_at(header, 2 * i + 1) + 1;
    if (static_cast<std::int64_t>(key) <= previous_key) return false;
    previous_key = key;
    bool is_run = has_runs && (static_cast<unsigned char>(run_flags[i / 8]) >> (i % 8)) & 1;
    bool ok = is_run                                ? runs_are_valid(r, cardinality)
              : cardinality <= kMaxArrayValues ? array_is_valid(r, cardinality)
                                               : bitmap_is_valid(r, cardinality);
    if (!ok) return false;
  }
  return true;
}

}  // namespace orvane::search_index
