#pragma once
// A file opened for reading by the readers: positioned reads that continue
// after short or interrupted system reads, and the file's size and time. The
// first 4 KiB (one page) are read once and kept: the probes ask for many
// small pieces of the head (signature, tags, stream headers), each of which
// would otherwise cost a system call; a larger first read mostly copies audio
// the probe never looks at. One thread at a time.
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/result.h"

namespace orvane::audio_core {

// Tests only: when non-zero, every system read returns at most this many
// bytes, as reads from network shares and pipes may.
extern std::size_t g_short_read_bytes_for_tests;
// Tests only: when non-zero, every system read fails with this errno, as
// reads from a failing disk do.
extern int g_read_errno_for_tests;
// Tests only: bytes read through every FileSource on the calling thread. Per
// thread, so that probes on many threads do not all write one cache line.
extern thread_local std::uint64_t g_bytes_read_for_tests;

class FileSource {
 public:
  static Result<FileSource, std::error_code> open(const std::filesystem::path& path);
  ~FileSource();
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&& other) noexcept;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const { return size_; }
  // Last write in whole Unix seconds, 0 at or before 1970.
  std::uint64_t modified() const { return modified_; }

  // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
  Result<std::vector<std::uint8_t>, std::error_code> read_at(std::uint64_t offset,
                                                             std::size_t count) const;
  // Reads into `out`; returns the bytes read, fewer only at the end of the file.
  Result<std::size_t, std::error_code> read_into(std::uint64_t offset, std::uint8_t* out,
                                                 std::size_t count) const;

 private:
  FileSource(int fd, std::uint64_t size, std::uint64_t modified)
      : fd_(fd), size_(size), modified_(modified) {}
  Result<std::size_t, std::error_code> pread_all(std::uint64_t offset, std::uint8_t* out,
                                                 std::size_t count) const;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::uint64_t modified_ = 0;
  mutable std::vector<std::uint8_t> head_;
  mutable bool head_loaded_ = false;
};

}  // namespace orvane::audio_core
