#pragma once
// The index file frame and the payload primitives (all little-endian):
//   0  magic (4 ASCII bytes)   4  version u32 (8)   8  header value u64
//   16 SHA-256 of the payload (32 bytes)            48 payload
// Payload primitives: u8/bool, u32, i64; str = u32 length + UTF-8 bytes;
// optional = 0 | 1 + value; bitmap = u32 length + portable roaring bytes.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "search_index/index_files.h"
#include "search_index/row_set.h"

namespace orvane::search_index {

using Magic = std::array<char, 4>;
inline constexpr Magic kMagicTags{'O', 'V', 'N', 'T'};
inline constexpr Magic kMagicText{'O', 'V', 'N', 'X'};
inline constexpr Magic kMagicSearch{'O', 'V', 'N', 'S'};
inline constexpr Magic kMagicColumns{'O', 'V', 'N', 'C'};
inline constexpr Magic kMagicScope{'O', 'V', 'N', 'D'};
inline constexpr Magic kMagicSorted{'O', 'V', 'N', 'O'};
inline constexpr Magic kMagicFolders{'O', 'V', 'N', 'F'};
inline constexpr Magic kMagicMeta{'O', 'V', 'N', 'M'};
inline constexpr Magic kMagicWholeList{'O', 'V', 'N', 'W'};
inline constexpr std::size_t kHeaderBytes = 48;

inline constexpr const char* kShortReadMessage = "failed to fill whole buffer";

inline IndexFileError invalid_data(std::string message) {
  return {IndexFileErrorKind::InvalidData, std::move(message)};
}
inline IndexFileError short_read() { return {IndexFileErrorKind::ShortRead, kShortReadMessage}; }

// Builds a payload after 48 reserved header bytes, so sealing needs no copy.
// Writers check the readers' limits as they go: the first breach is kept and
// reported by `seal`, so no file is written that could not be read back.
class PayloadWriter {
 public:
  PayloadWriter() : buffer_(kHeaderBytes, '\0') {}
  void u8(std::uint8_t v) { buffer_.push_back(static_cast<char>(v)); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void u32(std::uint32_t v) { raw(&v, 4); }
  void i64(std::int64_t v) { raw(&v, 8); }
  void raw(const void* data, std::size_t n) {
    buffer_.append(static_cast<const char*>(data), n);
  }
  // A count, checked against the readers' entry limit.
  void count(std::uint64_t n, std::string_view label);
  void str(std::string_view s, std::string_view label = "read_str");
  void opt_u32(bool present, std::uint32_t value);
  void opt_str(const std::optional<std::string>& s);
  void bitmap(const roaring_bitmap_t& set);
  void bitmap(const RowSet& set) { bitmap(set.roaring); }
  void reserve(std::size_t bytes) { buffer_.reserve(buffer_.size() + bytes); }
  std::size_t payload_size() const { return buffer_.size() - kHeaderBytes; }
  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }
  // Fills the header and hands back the whole file, or the first limit breach.
  Result<std::string, IndexFileError> seal(const Magic& magic, std::uint32_t header_value) &&;

 private:
  std::string buffer_;
  std::optional<std::string> error_;
};

// Reads a payload; every read consumes exactly its bytes or fails (on a short
// read the offset moves to the end).
class PayloadCursor {
 public:
  explicit PayloadCursor(std::string_view payload) : data_(payload) {}
  Result<std::uint8_t, IndexFileError> u8();
  Result<bool, IndexFileError> boolean();  // any non-zero byte is true
  Result<std::uint32_t, IndexFileError> u32();
  Result<std::int64_t, IndexFileError> i64();
  Result<std::string_view, IndexFileError> bytes(std::size_t n);
  Result<std::string, IndexFileError> str();
  // The same checks as `str`, without a copy.
  Result<std::string_view, IndexFileError> str_view();
  Result<std::optional<std::uint32_t>, IndexFileError> opt_u32();
  Result<std::optional<std::string>, IndexFileError> opt_str();
  Result<RowSet, IndexFileError> bitmap();
  // Every check of `bitmap` on the bytes, without making the set.
  Result<void, IndexFileError> check_bitmap();
  // A count read and checked against the entry limit.
  Result<std::uint32_t, IndexFileError> count(std::string_view label);
  std::size_t remaining() const { return data_.size() - offset_; }
  std::size_t offset() const { return offset_; }
  // The bytes read since `offset`.
  std::string_view consumed_since(std::size_t offset) const {
    return data_.substr(offset, offset_ - offset);
  }

 private:
  // A bitmap's bytes once every check has passed.
  Result<std::string_view, IndexFileError> checked_bitmap_body();
  std::string_view data_;
  std::size_t offset_ = 0;
};

Result<void, IndexFileError> check_entry_count(std::uint64_t count, std::string_view label);
IndexFileError blob_limit_error(std::uint64_t length, std::string_view label);

// Serializes a bitmap in the portable form without run containers.
void write_bitmap(std::string& out, const roaring_bitmap_t& set);
inline void write_bitmap(std::string& out, const RowSet& set) { write_bitmap(out, set.roaring); }

struct FileHeader {
  Magic magic{};
  std::uint32_t version = 0;
  std::uint64_t header_value = 0;
  std::array<unsigned char, 32> digest{};
};
struct IndexFile {
  FileHeader header;
  // With a prefix asked for, its first bytes are in `prefix` and `payload`
  // holds the rest: a part whose bulk follows a few bytes can take that bulk
  // as it was read, with no copy.
  std::string prefix;
  std::string payload;
};

// Writes the sealed file (header + payload) durably under `path`: temporary
// name, fsync, rename. Either the old or the new file remains.
Result<void, IndexFileError> write_index_file(const std::filesystem::path& path,
                                              std::string_view sealed);
// Seals a plain payload (no reserved header) and writes it: tests write the
// parts they craft (damaged, old or odd) with it.
Result<void, IndexFileError> write_index_payload_for_tests(const std::filesystem::path& path,
                                                           const Magic& magic, std::uint32_t header_value,
                                                           std::string_view payload);
Result<IndexFile, IndexFileError> read_index_file(const std::filesystem::path& path,
                                                  const Magic& expected, std::size_t prefix_bytes = 0);

// A whole file mapped read-only from the page cache, unmapped when dropped.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(void* data, std::size_t size);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// An index file checked as `read_index_file` checks it, its payload a view
// of the mapping. For a part decoded and then dropped: read into a buffer of
// its own, the payload's fresh pages were zeroed first, and at a start the
// zeroing took a third of the processor time. The files are only ever
// replaced by a rename, never rewritten in place, so a mapping cannot see
// its file shrink under it.
struct MappedIndexFile {
  FileHeader header;
  MappedFile bytes;
  std::string_view payload;  // within `bytes`, after the header
};
Result<MappedIndexFile, IndexFileError> map_index_file(const std::filesystem::path& path,
                                                       const Magic& expected);

}  // namespace orvane::search_index
