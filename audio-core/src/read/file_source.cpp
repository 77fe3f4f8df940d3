/*
 * Opens a regular file, notes its size and time once, and then serves reads at given offsets.
 * read_at trims a request to the size noted at opening and hands it to read_into, which answers
 * from the kept head where it can and leaves the remainder to pread_all, the loop around the
 * system call. The object owns its descriptor: a move hands it over and the destructor closes it.
 * The head is filled on first use, inside const methods.
 */
#include "read/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace orvane::audio_core {

namespace {
constexpr std::uint64_t kHeadBytes = 4096;
}  // namespace

std::size_t g_short_read_bytes_for_tests = 0;
int g_read_errno_for_tests = 0;
thread_local std::uint64_t g_bytes_read_for_tests = 0;

Result<FileSource, std::error_code> FileSource::open(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer for ever; the
  // fstat below then refuses everything that is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return unexpected(std::error_code(errno, std::generic_category()));
  // Size and time from the open file, not the directory entry: another
  // program may rename or rewrite the path meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the error is taken first.
    const std::error_code ec(errno, std::generic_category());
    ::close(fd);
    return unexpected(ec);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return unexpected(std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument));
  }
  // O_NONBLOCK is the only flag set among those F_SETFL changes: clearing
  // them all needs no F_GETFL first, one system call less per file.
  ::fcntl(fd, F_SETFL, 0);
  // tv_sec is signed: cast directly, a time before 1970 would become a huge unsigned number.
  const std::uint64_t modified =
      st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
  return FileSource(fd, static_cast<std::uint64_t>(st.st_size), modified);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

FileSource::FileSource(FileSource&& other) noexcept
    : fd_(other.fd_),
      size_(other.size_),
      modified_(other.modified_),
      head_(std::move(other.head_)),
      head_loaded_(other.head_loaded_) {
  // Without this both destructors would close the same descriptor number, which may by then belong
  // to another open file.
  other.fd_ = -1;
  other.head_loaded_ = false;
}

FileSource& FileSource::operator=(FileSource&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far would leak once overwritten; the self-check above keeps a
    // self-move from closing the one still needed.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    modified_ = other.modified_;
    head_ = std::move(other.head_);
    head_loaded_ = other.head_loaded_;
    other.fd_ = -1;
    other.head_loaded_ = false;
  }
  return *this;
}

Result<std::size_t, std::error_code> FileSource::read_into(std::uint64_t offset, std::uint8_t* out,
                                                           std::size_t count) const {
  if (offset < kHeadBytes && count > 0) {
    if (!head_loaded_) {
      head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, kHeadBytes)));
      auto got = pread_all(0, head_.data(), head_.size());
      ORVANE_TRY(got);
      head_.resize(*got);
      // Set only after a successful read: after an error the next call reads the head again
      // instead of serving the zeros resize put there.
      head_loaded_ = true;
    }
    if (offset < head_.size()) {
      const std::size_t from_head =
          std::min<std::size_t>(count, head_.size() - static_cast<std::size_t>(offset));
      std::memcpy(out, head_.data() + offset, from_head);
      // A head shorter than kHeadBytes met the end of the file, so a short count is the answer.
      // With a full head, offset 4000 and count 200 take 96 bytes here and 104 from offset 4096.
      if (from_head == count || head_.size() < kHeadBytes) return from_head;
      auto rest = pread_all(offset + from_head, out + from_head, count - from_head);
      ORVANE_TRY(rest);
      return from_head + *rest;
    }
  }
  return pread_all(offset, out, count);
}

Result<std::size_t, std::error_code> FileSource::pread_all(std::uint64_t offset, std::uint8_t* out,
                                                           std::size_t count) const {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return unexpected(std::make_error_code(std::errc::invalid_seek));
  }
  std::size_t done = 0;
  while (done < count) {
    std::size_t ask = count - done;
    if (g_short_read_bytes_for_tests != 0) ask = std::min(ask, g_short_read_bytes_for_tests);
    if (g_read_errno_for_tests != 0) return unexpected(std::error_code(g_read_errno_for_tests, std::generic_category()));
    const ssize_t n = ::pread(fd_, out + done, ask, static_cast<off_t>(offset + done));
    if (n < 0) {
      // A signal came before any byte was read: done has not moved, so the same piece is asked for
      // again.
      if (errno == EINTR) continue;
      return unexpected(std::error_code(errno, std::generic_category()));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  g_bytes_read_for_tests += done;
  return done;
}

Result<std::vector<std::uint8_t>, std::error_code> FileSource::read_at(std::uint64_t offset,
                                                                       std::size_t count) const {
  // Never more than the file holds: callers ask for generous windows.
  if (offset >= size_) count = 0;
  else count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
  // With a size of 1000, offset 900 and count 500 give 100 bytes here; testing offset first keeps
  // size_ - offset from wrapping.
  std::vector<std::uint8_t> buffer(count);
  auto got = read_into(offset, buffer.data(), count);
  ORVANE_TRY(got);
  buffer.resize(*got);
  return buffer;
}

}  // namespace orvane::audio_core
