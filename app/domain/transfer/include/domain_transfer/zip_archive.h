#pragma once
// ZIP archives of bundles and collection files over libzip. Writing: entries
// in the order given, deflate level 6, date 1980-01-01 00:00:00, Unix mode
// 0644, optionally with the ZIP64 extra forced into each local header.
// Reading: entries by index with their raw names, streamed through a bounded
// buffer with the CRC checked, never past the size an entry declares.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_transfer/library_io_error.h"

struct zip_file;

namespace orvane::domain::transfer {

inline constexpr std::size_t kCopyChunkBytes = 1u << 20;

struct ZipEntryInput {
  std::string name;
  std::string bytes;                       // the content, unless `file` is set
  std::optional<std::filesystem::path> file;  // read in 1 MiB chunks
};

// Called after each chunk of a file entry is read, with the running count.
using ChunkProgress = std::function<void(std::uint64_t processed)>;
using CancelCheck = std::function<bool()>;

// Writes the archive at `archive` (its content replaced). `processed` runs on
// over the file entries only. Errors: Zip (entry start, archive finish), Io
// (reading a file; a system failure writing the archive, such as a full
// disk, in the system's words), Cancelled (checked before each file's first chunk and
// after every chunk). On failure nothing of the archive is left at `archive`
// beyond what was there before. Blocks.
[[nodiscard]] Result<void, LibraryIoError> write_zip_archive(const std::filesystem::path& archive,
                                                            const std::vector<ZipEntryInput>& entries,
                                                            bool force_zip64, std::uint64_t& processed,
                                                            const ChunkProgress& progress,
                                                            const CancelCheck& cancel);

// One entry read in order by whoever pulls: a reader of a large entry keeps
// only what it asks for. The same bounds as ZipReader::read_entry: never past
// min(declared size, the caller's limit), the CRC checked at the end.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();
  // Up to `size` bytes into `data`; 0 at the end of the entry. Errors: Io (the
  // system failed to read the file), Message (the archive is at fault: a CRC
  // mismatch, data that does not inflate, more bytes than allowed; the
  // refusal of unreadable_in_archive with the ZIP reader's words).
  [[nodiscard]] Result<std::size_t, LibraryIoError> read(char* data, std::size_t size);

 private:
  friend class ZipReader;
  ZipEntryStream(zip_file* file, std::uint64_t limit, std::uint64_t declared, std::string name, ArchiveKind kind);
  LibraryIoError damaged(std::string text) const;
  zip_file* file_ = nullptr;
  std::uint64_t limit_ = 0, declared_ = 0, total_ = 0;
  std::string name_;
  ArchiveKind kind_ = ArchiveKind::LibraryBundle;
};

class ZipReader {
 public:
  // Errors: Io (cannot open the file), Zip (not an archive, damaged directory).
  [[nodiscard]] static Result<ZipReader, LibraryIoError> open(const std::filesystem::path& path, ArchiveKind kind);
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;
  ~ZipReader();

  std::uint64_t entry_count() const;
  // The name exactly as stored (no re-encoding).
  std::string entry_name(std::uint64_t index) const;
  // The uncompressed size the directory declares.
  std::uint64_t declared_size(std::uint64_t index) const;
  // True when the entry is stored or deflated and not encrypted.
  bool plain_or_deflated(std::uint64_t index) const;
  // True when the entry was stored as a Unix symbolic link: its data is the
  // link's text, never the content of the file it names.
  bool symbolic_link(std::uint64_t index) const;
  // Index of the first entry named exactly `name`; none when that entry is a
  // symbolic link, which is no readable entry of that name.
  std::optional<std::uint64_t> find(const std::string& name) const;

  // Streams the entry to `sink` in chunks of at most 1 MiB. `cancel` is asked
  // before every read. Stops when more than min(declared size, `max_bytes`)
  // bytes arrive, on a read failure or CRC mismatch. Errors: Zip (cannot open
  // the entry), Io, Message (as ZipEntryStream::read), Cancelled, or the
  // sink's error.
  [[nodiscard]] Result<void, LibraryIoError> read_entry(
      std::uint64_t index, std::uint64_t max_bytes,
      const std::function<Result<void, LibraryIoError>(std::span<const char>)>& sink,
      const CancelCheck& cancel) const;

  // The entry opened for reading by pull, bounded as read_entry is.
  // Errors: Zip (cannot open the entry).
  [[nodiscard]] Result<ZipEntryStream, LibraryIoError> open_entry(std::uint64_t index,
                                                                 std::uint64_t max_bytes) const;

 private:
  struct Impl;
  explicit ZipReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::domain::transfer
