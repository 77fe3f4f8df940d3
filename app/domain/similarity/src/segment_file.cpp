/*
 * Stores embeddings in a packed binary file and maps such files back read-only. Writing streams
 * the header and entries through a buffer that also hashes them, syncs the result under a
 * temporary name, and then renames first the data and then its digest into place. Opening maps the
 * file and checks size, magic, version, dimension, exact length and digest, in that order. The
 * entry count stays 0 until those checks pass, and the entry readers go through one bounds check
 * that uses it. The offsets used for reading must match the order in which the fields are written.
 */
#include "domain_similarity/segment_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace orvane::domain::similarity {
namespace {

constexpr char kMagic[4] = {'O', 'V', 'S', 'G'};
// Also the most the buffer ever holds: put() flushes as soon as this many bytes are waiting.
constexpr std::size_t kWriteBuffer = 8192;

SegmentIoError os_error(std::string_view what, int err) {
  return {SegmentIoKind::Os, fmt::format("{}: {}", what, std::strerror(err))};
}
SegmentIoError invalid_data(std::string message) {
  return {SegmentIoKind::InvalidData, std::move(message)};
}

// Copies the bytes out because packed fields can sit at any address, where a direct typed read
// would need alignment. No bytes are swapped; write_all stores fields in the host's order as well.
template <typename T>
T load_le(const std::byte* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

using Digest = std::array<unsigned char, kSegmentDigestBytes>;

// Owns the OpenSSL context. Copying is deleted because two owners would free the same context
// twice.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, std::size_t n) { EVP_DigestUpdate(ctx_, data, n); }
  // Ends the hash: the context takes no further update() afterwards, so call it once, after the
  // last byte.
  Digest finish() {
    Digest out{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, out.data(), &n);
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// Streams bytes to a descriptor through a fixed buffer, hashing what passes.
class BufferedWriter {
 public:
  // Reserving the full size up front means the inserts in put() never reallocate.
  explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kWriteBuffer); }
  // Success means the bytes are hashed and buffered, not that they reached the descriptor; the
  // caller must finish with flush(). For example, 10000 bytes put into an empty buffer fill it
  // with 8192, which are flushed, and leave 1808 waiting.
  Result<void, SegmentIoError> put(const void* data, std::size_t n) {
    sha_.update(data, n);
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
      const std::size_t take = std::min(n, kWriteBuffer - buffer_.size());
      buffer_.insert(buffer_.end(), p, p + take);
      p += take;
      n -= take;
      if (buffer_.size() == kWriteBuffer) {
        if (auto r = flush(); !r) return r;
      }
    }
    return {};
  }
  Result<void, SegmentIoError> flush() {
    std::size_t at = 0;
    // write() may accept fewer bytes than asked, so the loop carries on from `at`, and a call
    // interrupted by a signal is simply repeated.
    while (at < buffer_.size()) {
      const ssize_t w = ::write(fd_, buffer_.data() + at, buffer_.size() - at);
      if (w < 0) {
        if (errno == EINTR) continue;
        return unexpected(os_error("write", errno));
      }
      at += static_cast<std::size_t>(w);
    }
    buffer_.clear();
    return {};
  }
  // Covers every byte given to put(), flushed or not, and finishes the hash, so it comes after the
  // last put().
  Digest digest() { return sha_.finish(); }

 private:
  int fd_;
  std::vector<char> buffer_;
  Sha256 sha_;
};

// Closes the descriptor on every way out of a scope, early error returns included; -1 means there
// is nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes `bytes` to `path` and forces them to disk.
Result<void, SegmentIoError> write_durably(const std::filesystem::path& path, const void* bytes, std::size_t n) {
  Fd file;
  file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file.fd < 0) return unexpected(os_error("open " + path.string(), errno));
  BufferedWriter out(file.fd);
  if (auto r = out.put(bytes, n); !r) return r;
  if (auto r = out.flush(); !r) return r;
  // Must follow the flush: fsync covers what the kernel has been given, not bytes still waiting in
  // our buffer.
  if (::fsync(file.fd) != 0) return unexpected(os_error("fsync", errno));
  // Closed by hand so that an error from close is reported. Swapping in -1 first keeps the
  // destructor from closing the same number again.
  const int fd = std::exchange(file.fd, -1);
  if (::close(fd) != 0) return unexpected(os_error("close", errno));
  return {};
}

// The digest written beside the file, when there is one: nothing when absent,
// an error text when it cannot be read or has the wrong size.
Result<std::optional<Digest>, std::string> read_digest(const std::filesystem::path& segment) {
  const auto path = segment_digest_path(segment);
  Fd file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    if (errno == ENOENT) return std::optional<Digest>();
    return unexpected(std::string(std::strerror(errno)));
  }
  Digest out{};
  std::size_t got = 0;
  // Runs once more after the digest is full, trying to read one further byte into `extra`. If that
  // byte exists, `got` ends one above the digest size and the check below refuses the file, so
  // overlong files are caught as well as short ones.
  while (got <= out.size()) {
    char extra = 0;
    void* into = got < out.size() ? static_cast<void*>(out.data() + got) : static_cast<void*>(&extra);
    const ssize_t n = ::read(file.fd, into, got < out.size() ? out.size() - got : 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(std::string(std::strerror(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != out.size()) return unexpected(std::string("wrong size"));
  return std::optional<Digest>(out);
}

// The header is 16 bytes: magic at 0, version at 4, count at 8, dimension at 12. Within an entry
// the file id is at 0, the scale at 8, the sign code at 12 and the values at 76. Changing this
// order or a width means changing the readers below too.
Result<void, SegmentIoError> write_all(BufferedWriter& out, std::span<const SegmentEntry> entries) {
  const std::uint32_t header[3] = {kSegmentVersion, static_cast<std::uint32_t>(entries.size()),
                                   static_cast<std::uint32_t>(kEmbeddingDim)};
  if (auto r = out.put(kMagic, 4); !r) return r;
  if (auto r = out.put(header, sizeof header); !r) return r;
  for (const auto& e : entries) {
    if (auto r = out.put(&e.file_id, 8); !r) return r;
    if (auto r = out.put(&e.embedding.scale, 4); !r) return r;
    if (auto r = out.put(e.embedding.sign_code.data(), 64); !r) return r;
    if (auto r = out.put(e.embedding.values.data(), kEmbeddingDim); !r) return r;
  }
  // Without this last flush the tail of the data would stay in the buffer and be lost.
  return out.flush();
}

}  // namespace

MappedSegment::~MappedSegment() {
  if (data_ != nullptr) ::munmap(const_cast<std::byte*>(data_), length_);
}

// Null for an index past the count or past the mapping. The index is widened to 64 bits before
// adding and multiplying, so even the largest 32-bit index cannot wrap round to a small offset.
const std::byte* MappedSegment::entry(std::uint32_t i) const {
  const std::uint64_t end = kSegmentHeaderBytes + (std::uint64_t{i} + 1) * kSegmentEntryBytes;
  if (i >= count_ || end > length_) return nullptr;
  return data_ + kSegmentHeaderBytes + std::uint64_t{i} * kSegmentEntryBytes;
}

// On false neither output has been touched.
bool MappedSegment::read_id_and_code(std::uint32_t i, std::int64_t& file_id, SignCode& code) const {
  const std::byte* p = entry(i);
  if (p == nullptr) return false;
  file_id = load_le<std::int64_t>(p);
  std::memcpy(code.data(), p + 12, 64);  // unaligned on purpose: entries are packed
  return true;
}

// The pointer leads into the mapping, so it is valid only while this segment lives. On null,
// `scale` keeps its old value.
const std::int8_t* MappedSegment::values(std::uint32_t i, float& scale) const {
  const std::byte* p = entry(i);
  if (p == nullptr) return nullptr;
  scale = load_le<float>(p + 8);
  return reinterpret_cast<const std::int8_t*>(p + 76);
}

void MappedSegment::prefetch_values(std::uint32_t i) const {
  const std::byte* p = entry(i);
  if (p == nullptr) return;
  // Starts at the scale, since the file id is not needed here, and steps by 64 bytes, the usual
  // cache line size.
  for (std::size_t at = 8; at < kSegmentEntryBytes; at += 64) __builtin_prefetch(p + at);
  // Packed entries need not start on a cache line, so the strides above can stop short of the line
  // holding the last byte.
  __builtin_prefetch(p + kSegmentEntryBytes - 1);
}

// The mapping stays valid: a later read brings the dropped pages back from the file.
void MappedSegment::release_resident_pages() const {
  if (data_ != nullptr) ::madvise(const_cast<std::byte*>(data_), length_, MADV_DONTNEED);
}

std::filesystem::path segment_path(const std::filesystem::path& similarity_root,
                                   const std::string& library_uuid) {
  return similarity_root / library_uuid / "segment.bin";
}

std::filesystem::path segment_digest_path(const std::filesystem::path& segment) {
  // Appends to the whole name instead of replacing the extension, so segment.bin gets
  // segment.bin.sha256.
  return segment.string() + ".sha256";
}

// An error before the first rename leaves the previous file at `path` as it was. The temporary
// names are fixed, so a path must have one writer at a time; leftovers of a failed run are
// truncated by the next one.
Result<void, SegmentIoError> write_segment_file(const std::filesystem::path& path,
                                                std::span<const SegmentEntry> entries) {
  // The header stores the count in 32 bits, and write_all casts to that width relying on this
  // check.
  if (entries.size() > std::numeric_limits<std::uint32_t>::max()) {
    return unexpected(SegmentIoError{SegmentIoKind::InvalidInput, "セグメント件数が u32 を超過"});
  }
  auto tmp = path;
  // Turns segment.bin into segment.seg.tmp in the same folder, which keeps the rename within one
  // file system.
  tmp.replace_extension("seg.tmp");
  Fd file;
  file.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file.fd < 0) return unexpected(os_error("open " + tmp.string(), errno));
  BufferedWriter out(file.fd);
  if (auto r = write_all(out, entries); !r) return r;
  // Synced before the rename, so that after a crash the final name does not refer to contents that
  // never reached the disk.
  if (::fsync(file.fd) != 0) return unexpected(os_error("fsync", errno));
  const int fd = std::exchange(file.fd, -1);
  if (::close(fd) != 0) return unexpected(os_error("close", errno));
  const Digest digest = out.digest();
  auto digest_tmp = segment_digest_path(path);
  digest_tmp += ".tmp";
  // The digest is on disk under its temporary name before either rename, which keeps the gap
  // between the two renames short.
  if (auto r = write_durably(digest_tmp, digest.data(), digest.size()); !r) return r;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return unexpected(os_error("rename", errno));
  // Cut off before this rename, the new file meets the old digest and is
  // rebuilt rather than trusted.
  if (::rename(digest_tmp.c_str(), segment_digest_path(path).c_str()) != 0) {
    return unexpected(os_error("rename", errno));
  }
  // The folder entry of the rename reaches the disk too.
  Fd dir;
  dir.fd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the result is ignored, because both files are already in place under their final
  // names.
  if (dir.fd >= 0) ::fsync(dir.fd);
  return {};
}

Result<std::unique_ptr<MappedSegment>, SegmentIoError> open_segment_file(
    const std::filesystem::path& path) {
  Fd file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return unexpected(os_error("open " + path.string(), errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return unexpected(os_error("stat", errno));
  const auto length = static_cast<std::uint64_t>(st.st_size);
  // Comes before the mapping, so the fixed header reads below stay inside it; mmap would also
  // refuse a length of zero.
  if (length < kSegmentHeaderBytes) return unexpected(invalid_data("セグメントが小さすぎる"));
  // The mapping outlives the descriptor, which is closed when this function returns.
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (mapped == MAP_FAILED) return unexpected(os_error("mmap", errno));
  // From here the mapping is owned; refusals unmap it through the destructor.
  const auto* data = static_cast<const std::byte*>(mapped);
  // Created with a count of 0, so entry() returns null for any index until the checks are done.
  std::unique_ptr<MappedSegment> segment(new MappedSegment(data, length, 0));

  if (std::memcmp(data, kMagic, 4) != 0) return unexpected(invalid_data("セグメント magic 不一致"));
  const auto version = load_le<std::uint32_t>(data + 4);
  if (version != kSegmentVersion) {
    return unexpected(
        invalid_data(fmt::format("セグメント version 不一致: {} (再構築フォールバック対象)", version)));
  }
  const auto count = load_le<std::uint32_t>(data + 8);
  const auto dim = load_le<std::uint32_t>(data + 12);
  if (dim != kEmbeddingDim) {
    return unexpected(invalid_data(fmt::format("セグメント次元不一致: {} (期待 {})", dim, kEmbeddingDim)));
  }
  // The count is widened before the multiplication so a large one cannot overflow. A count of 0 is
  // valid and needs a file of exactly the header's size.
  const std::uint64_t expected = kSegmentHeaderBytes + std::uint64_t{count} * kSegmentEntryBytes;
  if (length != expected) {
    return unexpected(invalid_data(fmt::format("セグメント長不一致: {} (期待 {})", length, expected)));
  }
  // A file written here has its digest beside it; one without is taken on
  // its checks above.
  auto digest = read_digest(path);
  // A digest that cannot be read or has the wrong size is refused with the same message as one
  // that does not match.
  if (!digest) return unexpected(invalid_data("セグメント checksum 不一致 (再構築フォールバック対象)"));
  if (*digest) {
    Sha256 sha;
    // Hashing reads the whole file through the mapping, so opening a segment with a digest takes
    // time in proportion to its length.
    sha.update(data, length);
    if (sha.finish() != **digest) {
      return unexpected(invalid_data("セグメント checksum 不一致 (再構築フォールバック対象)"));
    }
  }
  segment->count_ = count;
  return segment;
}

}  // namespace orvane::domain::similarity
