/*
 * Turns a SegmentEmbeddings value into one flat byte string and back. The encoder writes a fixed
 * 24-byte header, the level and peak arrays, the unembedded ranges and last the region records,
 * with integers and floats in little-endian order whatever the host. The decoder walks the same
 * order and gives nothing at the first inconsistency, so a damaged value is never returned in
 * part. Any change to the field order has to be made on both sides, and values already stored in
 * the old order would then no longer read correctly.
 */
#include "domain_segments/codec.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvane::domain::segments {
namespace {

constexpr char kMagic[4] = {'O', 'V', 'S', '4'};

class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

 private:
  std::vector<std::uint8_t>& out_;
};

// Does no bounds checking of its own: a read past the end is undefined, so callers compare left()
// or the whole size with what they need first.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> b) : b_(b) {}
  std::size_t left() const { return b_.size() - at_; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{b_[at_ + i]} << (8 * i);
    at_ += 4;
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{b_[at_ + i]} << (8 * i);
    at_ += 8;
    return v;
  }
  float f32() { return std::bit_cast<float>(u32()); }
  std::span<const std::uint8_t> take(std::size_t n) {
    auto s = b_.subspan(at_, n);
    at_ += n;
    return s;
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t at_ = 0;
};

// Caps a count at the 32-bit maximum instead of letting it wrap. The encoder's loops use the
// capped number too, so the written count and the data after it agree.
std::uint32_t count32(std::size_t n) {
  return static_cast<std::uint32_t>(
      std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::vector<std::uint8_t> encode_segment_value(const SegmentEmbeddings& v) {
  const std::uint32_t r = count32(v.regions.size());
  const std::uint32_t n = count32(v.level.size());
  const std::uint32_t u = count32(v.unembedded.size());
  std::vector<std::uint8_t> out;
  // The 28 is the 24-byte header plus the 4-byte count of unembedded ranges.
  out.reserve(28 + 2 * std::size_t{n} + 16 * std::size_t{u} + kRegionRecordBytes * std::size_t{r});
  Writer w(out);
  out.insert(out.end(), kMagic, kMagic + 4);
  w.f32(v.threshold_amplitude);
  w.u32(r);
  w.u32(v.block_frames);
  w.f32(v.max_peak);
  w.u32(n);
  out.insert(out.end(), v.level.begin(), v.level.begin() + n);
  const std::size_t peaks = std::min<std::size_t>(n, v.peak.size());
  out.insert(out.end(), v.peak.begin(), v.peak.begin() + static_cast<std::ptrdiff_t>(peaks));
  // Both arrays share the single count n, so a peak array shorter than level is filled up with
  // zeros and a longer one is cut.
  out.resize(out.size() + (n - peaks), 0);
  w.u32(u);
  for (std::uint32_t i = 0; i < u; ++i) {
    w.u64(v.unembedded[i].start);
    w.u64(v.unembedded[i].end);
  }
  for (std::uint32_t i = 0; i < r; ++i) {
    const SegmentRegion& g = v.regions[i];
    w.u64(g.padded_start);
    w.u64(g.padded_end);
    w.u64(g.start);
    w.u64(g.end);
    w.f32(g.scale);
    const std::size_t e = std::min(kEmbeddingBytes, g.embedding.size());
    for (std::size_t k = 0; k < e; ++k) out.push_back(static_cast<std::uint8_t>(g.embedding[k]));
    // Records must have one fixed length, since the decoder finds them by size alone; a short
    // embedding therefore comes back zero-filled to kEmbeddingBytes.
    out.resize(out.size() + (kEmbeddingBytes - e), 0);
  }
  return out;
}

// Accepts a record only when the sounding range lies inside a non-empty padded range: padded
// 0..100 with 20..80 passes, padded 30..100 with 20..80 does not. An empty sounding range (start
// equal to end) is allowed.
std::optional<SegmentRegion> decode_segment_region(std::span<const std::uint8_t> record) {
  if (record.size() != kRegionRecordBytes) return std::nullopt;
  Reader rd(record);
  SegmentRegion g;
  g.padded_start = rd.u64();
  g.padded_end = rd.u64();
  g.start = rd.u64();
  g.end = rd.u64();
  g.scale = rd.f32();
  if (!std::isfinite(g.scale)) return std::nullopt;
  if (!(g.padded_start <= g.start && g.start <= g.end && g.end <= g.padded_end &&
        g.padded_start < g.padded_end))
    return std::nullopt;
  const auto e = rd.take(kEmbeddingBytes);
  g.embedding.resize(kEmbeddingBytes);
  std::memcpy(g.embedding.data(), e.data(), kEmbeddingBytes);
  return g;
}

std::optional<SegmentEmbeddings> decode_segment_value(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 4) != 0 || bytes.size() < 24)
    return std::nullopt;
  Reader rd(bytes);
  rd.take(4);
  SegmentEmbeddings v;
  v.threshold_amplitude = rd.f32();
  const std::uint32_t r = rd.u32();
  v.block_frames = rd.u32();
  v.max_peak = rd.f32();
  const std::uint32_t n = rd.u32();
  // Checked before either take, as both arrays have n bytes. A block size of zero is accepted only
  // without blocks.
  if (rd.left() < 2 * std::size_t{n} || !std::isfinite(v.max_peak) ||
      (v.block_frames == 0 && n != 0))
    return std::nullopt;
  const auto level = rd.take(n);
  const auto peak = rd.take(n);
  v.level.assign(level.begin(), level.end());
  v.peak.assign(peak.begin(), peak.end());
  if (rd.left() < 4) return std::nullopt;
  const std::uint32_t u = rd.u32();
  // Dividing what is left avoids an overflowing product, and it bounds the reserve below by bytes
  // really present.
  if (rd.left() / 16 < u) return std::nullopt;
  v.unembedded.reserve(u);
  for (std::uint32_t i = 0; i < u; ++i) {
    FrameRange range{rd.u64(), 0};
    range.end = rd.u64();
    if (range.start > range.end) return std::nullopt;
    v.unembedded.push_back(range);
  }
  // The rest must be exactly r records, so trailing bytes reject the value just as a cut-off one
  // does.
  if (rd.left() % kRegionRecordBytes != 0 || rd.left() / kRegionRecordBytes != r)
    return std::nullopt;
  if (!std::isfinite(v.threshold_amplitude)) return std::nullopt;
  v.regions.reserve(r);
  for (std::uint32_t i = 0; i < r; ++i) {
    auto g = decode_segment_region(rd.take(kRegionRecordBytes));
    if (!g) return std::nullopt;
    v.regions.push_back(std::move(*g));
  }
  return v;
}

}  // namespace orvane::domain::segments
