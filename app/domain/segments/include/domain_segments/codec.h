#pragma once
// The stored form of one file's segments: "OVS4", the threshold, the level
// envelope, the unembedded ranges and 548-byte region records, little-endian.
// Decoding treats the bytes as untrusted: any inconsistency reads as absent.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "domain_segments/types.h"

namespace orvane::domain::segments {

inline constexpr std::size_t kRegionRecordBytes = 548;
inline constexpr std::size_t kEmbeddingBytes = 512;

// Exactly 28 + 2n + 16u + 548r bytes: peaks cut or zero-padded to the level
// count, embeddings to 512 bytes.
std::vector<std::uint8_t> encode_segment_value(const SegmentEmbeddings& value);
std::optional<SegmentEmbeddings> decode_segment_value(std::span<const std::uint8_t> bytes);
std::optional<SegmentRegion> decode_segment_region(std::span<const std::uint8_t> record);

}  // namespace orvane::domain::segments
