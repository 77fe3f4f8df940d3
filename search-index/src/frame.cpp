/*
 * Writes and reads index files: a header with magic, version, a 64-bit value and a SHA-256 digest,
 * followed by a payload of binary fields. PayloadWriter gathers the payload and fills in the
 * header last, in seal; PayloadCursor takes the fields back in the order they were written,
 * checking lengths before it uses them. A file is loaded either by reading it into strings or by
 * mapping it, and both ways compare the digest before the payload is handed out. The digest covers
 * the payload only, so magic and version are tested separately.
 */
#include "frame.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <roaring/roaring.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "base/durable_file.h"
#include "base/unicode.h"
#include "portable_bitmap_check.h"
#include "scratch_allocator.h"

namespace orvane::search_index {
namespace {

// First word of the portable Roaring format. Without runs it is the whole 32-bit word and the
// container count follows; with runs it is the low 16 bits, and the high 16 hold the count less
// one.
constexpr std::uint32_t kCookieNoRuns = 12346;
constexpr std::uint32_t kCookieRuns = 12347;
// One container for each possible upper half of a 32-bit value.
constexpr std::uint32_t kMaxContainers = 65536;

std::array<unsigned char, 32> sha256(std::string_view data) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

// The casts make fmt print the bytes as numbers, so a magic with unprintable bytes can still be
// read in the message.
std::string magic_bytes_text(const Magic& m) {
  return fmt::format("[{}, {}, {}, {}]", static_cast<unsigned char>(m[0]),
                     static_cast<unsigned char>(m[1]), static_cast<unsigned char>(m[2]),
                     static_cast<unsigned char>(m[3]));
}

template <typename T>
T load_le(const char* p) {
  // Copied rather than cast, since p may point at any alignment. The bytes keep their order, so
  // the result is right on a little-endian machine.
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

}  // namespace

IndexFileError blob_limit_error(std::uint64_t length, std::string_view label) {
  return invalid_data(fmt::format("blob サイズ上限超過: {} bytes (上限: {}, ctx: {})", length,
                                  kMaxBlobBytes, label));
}

Result<void, IndexFileError> check_entry_count(std::uint64_t count, std::string_view label) {
  // A count equal to the limit still passes.
  if (count > kMaxEntryCount) {
    return unexpected(invalid_data(fmt::format("エントリ数が上限超過: {} (上限: {}, ctx: {})", count,
                                               kMaxEntryCount, label)));
  }
  return {};
}

// Appends a 4-byte length and then the bitmap's portable form. The length is filled in last,
// because expanding runs changes the size of the body.
void write_bitmap(std::string& out, const roaring_bitmap_t& set) {
  // The portable form of a bitmap without run containers is exactly the form we
  // promise; a bitmap that gained runs (from a loaded file) is expanded first.
  const roaring_bitmap_t* source = &set;
  roaring_bitmap_t* expanded = nullptr;
  std::size_t size = roaring_bitmap_portable_size_in_bytes(source);
  std::size_t at = out.size();
  out.resize(at + 4 + size);
  std::size_t written = roaring_bitmap_portable_serialize(source, out.data() + at + 4);
  // A bitmap with runs never matches: with three containers its first word is 12347 | 2 << 16.
  // Reading the word just written saves a separate search for run containers.
  if (load_le<std::uint32_t>(out.data() + at + 4) != kCookieNoRuns) {
    // Rebuilt from its values, which makes no run containers. The library's
    // own run removal loops past a run that ends at a container's last value
    // (65535) and writes out of bounds.
    std::vector<std::uint32_t> values(roaring_bitmap_get_cardinality(source));
    roaring_bitmap_to_uint32_array(source, values.data());
    expanded = roaring_bitmap_of_ptr(values.size(), values.data());
    size = roaring_bitmap_portable_size_in_bytes(expanded);
    // The form without runs has another size, often a larger one, so the room is set again before
    // the second write.
    out.resize(at + 4 + size);
    written = roaring_bitmap_portable_serialize(expanded, out.data() + at + 4);
    roaring_bitmap_free(expanded);
  }
  const auto length = static_cast<std::uint32_t>(written);
  std::memcpy(out.data() + at, &length, 4);
  out.resize(at + 4 + written);
}

void PayloadWriter::count(std::uint64_t n, std::string_view label) {
  // The writers return nothing: a broken limit goes to fail and the bytes are written regardless.
  // A recorded error comes out in seal, so callers need not check after each field.
  if (auto ok = check_entry_count(n, label); !ok) fail(ok.error().message);
  u32(static_cast<std::uint32_t>(n));
}

void PayloadWriter::str(std::string_view s, std::string_view label) {
  if (s.size() > kMaxBlobBytes) fail(blob_limit_error(s.size(), label).message);
  if (!is_valid_utf8(s)) fail(fmt::format("invalid UTF-8 in {}", label));
  u32(static_cast<std::uint32_t>(s.size()));
  buffer_.append(s);
}

void PayloadWriter::opt_u32(bool present, std::uint32_t value) {
  // The flag takes one byte and an absent value nothing more: 1 byte when absent, 5 when present.
  // PayloadCursor::opt_u32 relies on the same layout.
  u8(present ? 1 : 0);
  if (present) u32(value);
}

void PayloadWriter::opt_str(const std::optional<std::string>& s) {
  u8(s ? 1 : 0);
  if (s) str(*s);
}

void PayloadWriter::bitmap(const roaring_bitmap_t& set) {
  std::size_t before = buffer_.size();
  write_bitmap(buffer_, set);
  // The 4 bytes taken off are the length prefix, so the limit applies to the body alone, as it
  // does in checked_bitmap_body.
  if (buffer_.size() - before - 4 > kMaxBlobBytes) {
    fail(blob_limit_error(buffer_.size() - before - 4, "read_bitmap").message);
  }
}

// Ends the writer: the buffer is moved out, so the call needs an rvalue and the writer is not to
// be used again.
Result<std::string, IndexFileError> PayloadWriter::seal(const Magic& magic,
                                                        std::uint32_t header_value) && {
  if (error_) return unexpected(invalid_data(*error_));
  // The payload starts at kHeaderBytes, so the buffer must have held that much room at its front
  // before the first field. Hashing comes after the last field, as any later change would break
  // the digest.
  auto digest = sha256(std::string_view(buffer_).substr(kHeaderBytes));
  std::memcpy(buffer_.data(), magic.data(), 4);
  std::uint32_t version = kIndexFormatVersion;
  std::memcpy(buffer_.data() + 4, &version, 4);
  // Widened first, because the header field is 8 bytes and read_header loads it as 64 bits.
  std::uint64_t value = header_value;
  std::memcpy(buffer_.data() + 8, &value, 8);
  std::memcpy(buffer_.data() + 16, digest.data(), 32);
  return std::move(buffer_);
}

Result<std::uint8_t, IndexFileError> PayloadCursor::u8() {
  if (remaining() < 1) {
    // A failed read moves the cursor to the end, so later reads of a byte or more fail too instead
    // of resuming in the middle of a field.
    offset_ = data_.size();
    return unexpected(short_read());
  }
  return static_cast<std::uint8_t>(data_[offset_++]);
}

Result<bool, IndexFileError> PayloadCursor::boolean() {
  ORVANE_TRY_ASSIGN(auto b, u8());
  return b != 0;
}

Result<std::string_view, IndexFileError> PayloadCursor::bytes(std::size_t n) {
  // Compared with what remains rather than by adding n to offset_, so a huge n cannot wrap round.
  // The result is a view into the cursor's data and lives only as long as that does.
  if (remaining() < n) {
    offset_ = data_.size();
    return unexpected(short_read());
  }
  auto out = data_.substr(offset_, n);
  offset_ += n;
  return out;
}

Result<std::uint32_t, IndexFileError> PayloadCursor::u32() {
  ORVANE_TRY_ASSIGN(auto b, bytes(4));
  return load_le<std::uint32_t>(b.data());
}

Result<std::int64_t, IndexFileError> PayloadCursor::i64() {
  ORVANE_TRY_ASSIGN(auto b, bytes(8));
  return load_le<std::int64_t>(b.data());
}

Result<std::string_view, IndexFileError> PayloadCursor::str_view() {
  ORVANE_TRY_ASSIGN(auto length, u32());
  // Tested before the bytes are taken, so an absurd length is reported as over the limit and not
  // as a short read.
  if (length > kMaxBlobBytes) return unexpected(blob_limit_error(length, "read_str"));
  ORVANE_TRY_ASSIGN(auto b, bytes(length));
  if (!is_valid_utf8(b)) {
    // The cursor has already passed the text, so its size is taken off to report the start: a
    // length at 10 and 5 bytes of text leave offset_ at 19 and give 14.
    return unexpected(invalid_data(fmt::format("stream did not contain valid UTF-8 (offset {})",
                                               offset_ - b.size())));
  }
  return b;
}

Result<std::string, IndexFileError> PayloadCursor::str() {
  ORVANE_TRY_ASSIGN(auto b, str_view());
  return std::string(b);
}

Result<std::optional<std::uint32_t>, IndexFileError> PayloadCursor::opt_u32() {
  ORVANE_TRY_ASSIGN(auto present, u8());
  // Zero means absent and any other flag byte present; nothing is read after a zero.
  if (present == 0) return std::optional<std::uint32_t>{};
  ORVANE_TRY_ASSIGN(auto v, u32());
  return std::optional<std::uint32_t>{v};
}

Result<std::optional<std::string>, IndexFileError> PayloadCursor::opt_str() {
  ORVANE_TRY_ASSIGN(auto present, u8());
  if (present == 0) return std::optional<std::string>{};
  ORVANE_TRY_ASSIGN(auto v, str());
  return std::optional<std::string>{std::move(v)};
}

// Takes one length-prefixed bitmap and checks it in steps, from the cheapest test to the full
// check of its contents. The cursor ends after the body, so bitmap and check_bitmap both leave it
// at the next field.
Result<std::string_view, IndexFileError> PayloadCursor::checked_bitmap_body() {
  ORVANE_TRY_ASSIGN(auto length, u32());
  if (length > kMaxBlobBytes) return unexpected(blob_limit_error(length, "read_bitmap"));
  ORVANE_TRY_ASSIGN(auto body, bytes(length));
  if (body.size() < 4) return unexpected(short_read());
  std::uint32_t cookie = load_le<std::uint32_t>(body.data());
  std::uint32_t containers = 0;
  if ((cookie & 0xFFFF) == kCookieRuns) {
    // A cookie of 0x0002303B has 0x303B, that is 12347, in its low half and 2 in its high half:
    // three containers.
    containers = (cookie >> 16) + 1;
  } else if (cookie == kCookieNoRuns) {
    // The count sits in the second word, so 4 bytes are enough for the cookie but not for this
    // form.
    if (body.size() < 8) return unexpected(short_read());
    containers = load_le<std::uint32_t>(body.data() + 4);
  } else {
    return unexpected(invalid_data("unknown cookie value"));
  }
  // Only the form without runs can exceed this, since the other gives at most 65,535 + 1.
  if (containers > kMaxContainers) return unexpected(invalid_data("size is greater than supported"));
  // Works out the size from the bitmap's own headers without building it; 0 means the body does
  // not hold a whole one.
  std::size_t needed = roaring_bitmap_portable_deserialize_size(body.data(), body.size());
  if (needed == 0 || needed > body.size()) return unexpected(short_read());
  if (!portable_bitmap_is_valid(body))
    return unexpected(invalid_data("bitmap の中身が不正 (ファイル破損、rebuild フォールバック対象)"));
  return body;
}

Result<RowSet, IndexFileError> PayloadCursor::bitmap() {
  ORVANE_TRY_ASSIGN(auto body, checked_bitmap_body());
  roaring_bitmap_t* parsed = roaring_bitmap_portable_deserialize_safe(body.data(), body.size());
  if (!parsed) return unexpected(short_read());
  return RowSet(parsed);
}

// Steps over a bitmap with the same checks as bitmap, without the cost of building the set.
Result<void, IndexFileError> PayloadCursor::check_bitmap() {
  ORVANE_TRY(checked_bitmap_body());
  return {};
}

Result<std::uint32_t, IndexFileError> PayloadCursor::count(std::string_view label) {
  ORVANE_TRY_ASSIGN(auto n, u32());
  // Checked here so that a caller can size its containers by n without allocating for a corrupt
  // count.
  if (auto ok = check_entry_count(n, label); !ok) return unexpected(ok.error());
  return n;
}

Result<void, IndexFileError> write_index_file(const std::filesystem::path& path,
                                              std::string_view sealed) {
  auto written = write_file_atomically(path, sealed);
  if (!written) {
    return unexpected(IndexFileError{IndexFileErrorKind::Io, written.error().message});
  }
  return {};
}

Result<void, IndexFileError> write_index_payload_for_tests(const std::filesystem::path& path,
                                                           const Magic& magic, std::uint32_t header_value,
                                                           std::string_view payload) {
  // The payload is sealed with its true digest, so even malformed contents pass the checksum and
  // reach the code that parses them.
  PayloadWriter w;
  w.raw(payload.data(), payload.size());
  ORVANE_TRY_ASSIGN(auto sealed, std::move(w).seal(magic, header_value));
  return write_index_file(path, sealed);
}

namespace {

// An index file opened for reading, its size known.
struct OpenedFile {
  // Owned by whoever receives it: the struct closes nothing, so each path out of the callers has
  // to.
  int fd = -1;
  std::size_t size = 0;
};

Result<OpenedFile, IndexFileError> open_index_file(const std::filesystem::path& path) {
  auto io_error = [&](int err) {
    return unexpected(IndexFileError{IndexFileErrorKind::Io,
                                     fmt::format("{}: {}", path.string(), std::strerror(err))});
  };
  // O_NONBLOCK keeps the open from waiting when the path is a pipe without a writer; the type test
  // below then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return io_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Kept before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return io_error(err);
  }
  // A folder, pipe or device in place of the file is damage like any other:
  // the index is rebuilt. Its size is known, so it is read in one go.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return unexpected(invalid_data(fmt::format("通常のファイルではない: {}", path.string())));
  }
  // Bounds the size before any memory is reserved or mapped by it.
  if (static_cast<std::uint64_t>(st.st_size) > kHeaderBytes + kMaxBlobBytes * 2) {
    ::close(fd);
    return unexpected(blob_limit_error(static_cast<std::uint64_t>(st.st_size), path.string()));
  }
  return OpenedFile{fd, static_cast<std::size_t>(st.st_size)};
}

IndexFileError read_failure(const std::filesystem::path& path, int err) {
  return IndexFileError{IndexFileErrorKind::Io,
                        fmt::format("read error: {}: {}", path.string(), std::strerror(err))};
}

// The header's fields, once its magic and version are this reader's.
Result<FileHeader, IndexFileError> read_header(const char* head, const Magic& expected) {
  FileHeader header;
  std::memcpy(header.magic.data(), head, 4);
  // Magic comes before version, so a file of another kind is reported as such and not as an
  // outdated index.
  if (header.magic != expected) {
    return unexpected(
        invalid_data(fmt::format("magic 不一致: expected {}, got {}", magic_bytes_text(expected),
                                 magic_bytes_text(header.magic))));
  }
  header.version = load_le<std::uint32_t>(head + 4);
  if (header.version != kIndexFormatVersion) {
    return unexpected(
        invalid_data(fmt::format("version 不一致: expected {}, got {} (rebuild フォールバック対象)",
                                 kIndexFormatVersion, header.version)));
  }
  header.header_value = load_le<std::uint64_t>(head + 8);
  std::memcpy(header.digest.data(), head + 16, 32);
  return header;
}

IndexFileError digest_mismatch() {
  return invalid_data("SHA-256 不一致 (ファイル破損、rebuild フォールバック対象)");
}

}  // namespace

// The first prefix_bytes of the payload go to file.prefix and the rest to file.payload: of 100
// bytes with a prefix of 16, they get 16 and 84. A prefix longer than the payload takes all of it
// and leaves file.payload empty.
Result<IndexFile, IndexFileError> read_index_file(const std::filesystem::path& path,
                                                  const Magic& expected, std::size_t prefix_bytes) {
  ORVANE_TRY_ASSIGN(const OpenedFile opened, open_index_file(path));
  const int fd = opened.fd;
  // The header and the payload are read apart, the payload straight into
  // its own string, and its checksum is taken a chunk at a time as the chunks
  // arrive: from a cold disk the kernel reads ahead while a chunk is hashed.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::size_t size = opened.size;
  char head[kHeaderBytes];
  // Tens of megabytes each, touched once and freed at once: in huge pages,
  // faulting them in costs a fraction (a fresh process has none of its own).
  const std::size_t payload_size = size > kHeaderBytes ? size - kHeaderBytes : 0;
  std::string prefix(std::min(prefix_bytes, payload_size), '\0');
  std::string payload;
  // Reserve, advise, resize, in this order: resize writes zeros and so touches the pages, and the
  // advice on huge pages has to be in place by then.
  payload.reserve(payload_size - prefix.size());
  advise_huge_pages(payload.data(), payload.capacity());
  payload.resize(payload_size - prefix.size(), '\0');
  // Freed on any return, unlike fd, which has to be closed by hand before each one up to the end
  // of the loop.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return unexpected(IndexFileError{IndexFileErrorKind::Io, "SHA-256 を初期化できない"});
  }
  constexpr std::size_t kChunk = 4 * 1024 * 1024;
  std::size_t head_got = 0;
  std::size_t prefix_got = 0;
  std::size_t payload_got = 0;
  // One read a pass, which may return less than asked; the three counters tell where to go on. The
  // parts fill in file order: header, prefix, payload.
  while (head_got + prefix_got + payload_got < size) {
    const bool in_head = head_got < kHeaderBytes;
    const bool in_prefix = !in_head && prefix_got < prefix.size();
    char* into = in_head     ? head + head_got
                 : in_prefix ? prefix.data() + prefix_got
                             : payload.data() + payload_got;
    const std::size_t want = in_head     ? kHeaderBytes - head_got
                             : in_prefix ? prefix.size() - prefix_got
                                         : std::min(kChunk, payload.size() - payload_got);
    const ssize_t n = ::read(fd, into, want);
    // Interrupted by a signal before any byte came: the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return unexpected(read_failure(path, err));
    }
    if (n == 0) break;  // shrank meanwhile: what was read is checked below
    if (in_head) {
      head_got += static_cast<std::size_t>(n);
    } else {
      // Only what this read returned is hashed, and header bytes are left out, which matches the
      // range hashed in seal.
      EVP_DigestUpdate(hash.get(), into, static_cast<std::size_t>(n));
      (in_prefix ? prefix_got : payload_got) += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (head_got < kHeaderBytes) return unexpected(invalid_data("ファイルが小さすぎる"));
  // Drops the zeros of the part that never arrived if the file ended early; the digest then
  // decides.
  prefix.resize(prefix_got);
  payload.resize(payload_got);
  IndexFile file;
  ORVANE_TRY_ASSIGN(file.header, read_header(head, expected));
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(hash.get(), digest.data(), &length);
  if (digest != file.header.digest) return unexpected(digest_mismatch());
  file.prefix = std::move(prefix);
  file.payload = std::move(payload);
  return file;
}

// Takes over the mapping: the destructor unmaps it, with the size it was mapped with.
MappedFile::MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-move would unmap the memory and then keep its old address.
  if (this != &other) {
    if (data_) ::munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

// The payload is a view into file.bytes, not a copy, so it must not outlive the mapping. Moving
// the mapping keeps its address, and the view with it.
Result<MappedIndexFile, IndexFileError> map_index_file(const std::filesystem::path& path,
                                                       const Magic& expected) {
  ORVANE_TRY_ASSIGN(const OpenedFile opened, open_index_file(path));
  // Comes before mmap, which refuses a length of 0, and before read_header, which reads the whole
  // header unchecked.
  if (opened.size < kHeaderBytes) {
    ::close(opened.fd);
    return unexpected(invalid_data("ファイルが小さすぎる"));
  }
  // Mapped whole at once: the pages the cache holds are in place before the
  // checksum reads them, and a cold file is read in as it is mapped.
  void* at = ::mmap(nullptr, opened.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, opened.fd, 0);
  // Saved before close can change it; closing the descriptor leaves the mapping in place.
  const int err = errno;
  ::close(opened.fd);
  if (at == MAP_FAILED) return unexpected(read_failure(path, err));
  MappedIndexFile file;
  // Owned from here on, so the error returns below unmap it through the destructor.
  file.bytes = MappedFile(at, opened.size);
  const std::string_view bytes = file.bytes.view();
  ORVANE_TRY_ASSIGN(file.header, read_header(bytes.data(), expected));
  file.payload = bytes.substr(kHeaderBytes);
  if (sha256(file.payload) != file.header.digest) return unexpected(digest_mismatch());
  return file;
}

}  // namespace orvane::search_index
