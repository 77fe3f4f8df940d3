#pragma once
// One library's persisted embeddings, "segment.bin": a 16-byte header
// ("OVSG", version 1, count, dimension 512), `count` entries of 588 bytes
// (file id, scale, 8 sign words, 512 values; little-endian, back to back) and
// nothing after them. Its SHA-256 is kept beside it in "segment.bin.sha256",
// so the file itself is exactly header and entries. The file is mapped
// read-only; only the entries a search re-ranks are touched afterwards.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"
#include "domain_similarity/quantize.h"

namespace orvane::domain::similarity {

inline constexpr std::uint32_t kSegmentVersion = 1;
inline constexpr std::size_t kSegmentHeaderBytes = 16;
inline constexpr std::size_t kSegmentEntryBytes = 588;
inline constexpr std::size_t kSegmentDigestBytes = 32;

enum class SegmentIoKind { InvalidInput, InvalidData, Other, Os };

struct SegmentIoError {
  SegmentIoKind kind = SegmentIoKind::Other;
  std::string message;
};

struct SegmentEntry {
  std::int64_t file_id = 0;
  QuantizedEmbedding embedding;
};

// An opened, validated segment mapping. Immutable; unmapped when destroyed.
class MappedSegment {
 public:
  MappedSegment(const MappedSegment&) = delete;
  MappedSegment& operator=(const MappedSegment&) = delete;
  ~MappedSegment();

  std::uint32_t count() const { return count_; }
  std::size_t mapped_length() const { return length_; }

  // Entry i's fields; false/none when i lies beyond the mapping.
  bool read_id_and_code(std::uint32_t i, std::int64_t& file_id, SignCode& code) const;
  // Scale and a pointer to the 512 values inside the mapping, or nullptr.
  const std::int8_t* values(std::uint32_t i, float& scale) const;
  // Asks the processor to start loading entry i's scale and values, without
  // waiting for them (nothing when i lies beyond the mapping).
  void prefetch_values(std::uint32_t i) const;

  // Tells the system the pages may leave this process's resident set (they
  // stay in the page cache); a re-rank faults the few it needs back in.
  void release_resident_pages() const;

 private:
  friend Result<std::unique_ptr<MappedSegment>, SegmentIoError> open_segment_file(
      const std::filesystem::path& path);
  MappedSegment(const std::byte* data, std::size_t length, std::uint32_t count)
      : data_(data), length_(length), count_(count) {}
  const std::byte* entry(std::uint32_t i) const;

  const std::byte* data_;
  std::size_t length_;
  std::uint32_t count_;
};

// <root>/<uuid>/segment.bin
std::filesystem::path segment_path(const std::filesystem::path& similarity_root,
                                   const std::string& library_uuid);

// "<segment>.sha256": the 32-byte SHA-256 of the segment file beside it.
std::filesystem::path segment_digest_path(const std::filesystem::path& segment);

// Writes the whole file through "<stem>.seg.tmp" beside it, flushed to disk,
// then renamed over `path`, its digest put in place just before. A failed write may leave the temporary file, which
// the next write overwrites. Blocks on disk I/O; any thread.
Result<void, SegmentIoError> write_segment_file(const std::filesystem::path& path,
                                                std::span<const SegmentEntry> entries);

// Maps and validates the file: size, magic, version, dimension, exact length,
// then the digest beside it when there is one (a file without one is taken on
// the other checks). Any refusal means "rebuild it" from the catalogue's
// embeddings.
Result<std::unique_ptr<MappedSegment>, SegmentIoError> open_segment_file(
    const std::filesystem::path& path);

}  // namespace orvane::domain::similarity
