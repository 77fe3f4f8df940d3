// Byte copy of an uncompressed clip: the source's own format chunk, a fresh
// RIFF or FORM around it and the sample bytes of the range, never decoded.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <vector>

#include "clip_stages.h"

namespace orvane::domain::export_files::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes moved per read and write; also the interval at which cancel is polled and progress
// reported.
constexpr std::size_t kCopyBlock = 1 << 20;
// Bounds the chunk walk, since a damaged file can hold a long run of tiny chunks.
constexpr std::size_t kMaxChunks = 1024;
// A format chunk claiming more than this counts as absent, so a corrupt size never causes a large
// allocation.
constexpr std::uint32_t kMaxHeaderChunk = 4096;

ClipExportError io_error(int err) {
  const std::error_code code(err, std::generic_category());
  return ClipExportError::io_error(code, code.message());
}

// Reads exactly n bytes at `at`; false on a short read or an error (errno set, 0 for end of file).
bool read_exact(int fd, void* to, std::size_t n, std::uint64_t at) {
  // pread takes its own offset, so the descriptor's file position plays no part. A short read just
  // moves pointer, count and offset on and loops; n = 0 succeeds without reading.
  auto* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // Zeroing errno lets the caller tell end of file from a real error; a stale errno from an
      // earlier call would blur the two.
      if (r == 0) errno = 0;
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
    at += static_cast<std::uint64_t>(r);
  }
  return true;
}

// Loops because write may take only part of the data. A write that accepts nothing without
// reporting an error becomes ENOSPC, which also keeps the loop from spinning.
Result<void, ClipExportError> write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return unexpected(io_error(w < 0 ? errno : ENOSPC));
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

std::uint32_t u32(const unsigned char* p, bool big_endian) {
  return big_endian ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                          (std::uint32_t{p[2]} << 8) | p[3]
                    : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                          (std::uint32_t{p[1]} << 8) | p[0];
}

// Keeps only the low 32 bits, as does be32. Callers compare the sizes with 2^32 and refuse before
// anything built from them reaches the file.
std::string le32(std::uint64_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}
std::string be32(std::uint64_t v) {
  return {static_cast<char>((v >> 24) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

// The body of chunk `id` before the sample data, or nothing (absent, too large,
// or the chunk table ends unreadably). A body that cannot be read is an error.
Result<std::optional<std::string>, ClipExportError> find_header_chunk(int fd, std::string_view id,
                                                                      bool big_endian,
                                                                      std::uint64_t data_offset) {
  // The first chunk follows the 12-byte outer header: id, size and form type.
  std::uint64_t at = 12;
  for (std::size_t i = 0; i < kMaxChunks; ++i) {
    // A chunk header has to fit before the samples. With data at 44, the header at 36 is still
    // read; one at 37 or later ends the search.
    if (at + 8 > data_offset) return std::optional<std::string>();
    unsigned char head[8];
    if (!read_exact(fd, head, 8, at)) return std::optional<std::string>();
    const std::string_view chunk(reinterpret_cast<const char*>(head), 4);
    const std::uint32_t size = u32(head + 4, big_endian);
    if (chunk == id) {
      if (size > kMaxHeaderChunk) return std::optional<std::string>();
      std::string body(size, '\0');
      if (!read_exact(fd, body.data(), size, at + 8))
        return unexpected(io_error(errno ? errno : EIO));
      return std::optional<std::string>(std::move(body));
    }
    if (chunk == "data" || chunk == "SSND") return std::optional<std::string>();
    // Chunks are padded to even length and the pad byte is not in the size: a 17-byte body moves
    // on by 8 + 17 + 1 = 26. Widening to 64 bits keeps a size near 2^32 from wrapping and sending
    // the walk backwards.
    at += 8 + std::uint64_t{size} + (size & 1);
  }
  return std::optional<std::string>();
}

}  // namespace

// Decides whether the range can be copied undecoded. An empty result means the header does not fit
// a copy; an error means the source could not be opened or a chunk body could not be read. The
// returned header carries what copy_clip_bytes needs to rebuild the file's front.
Result<std::optional<CopyHeader>, ClipExportError> check_copy_header(const ClipPlan& plan) {
  FileHandle src(::open(plan.source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!src.is_open()) return unexpected(io_error(errno));
  char riff[12];
  if (!read_exact(src.get(), riff, 12, 0)) return std::optional<CopyHeader>();
  const std::string_view outer(riff, 4);
  const std::string_view form(riff + 8, 4);
  CopyHeader header;
  header.form = std::string(form);
  header.block_align = uncompressed_bytes_per_frame(plan.info);
  const std::uint64_t data_offset = plan.info.data_offset;
  if (plan.aiff) {
    if (outer != "FORM" || (form != "AIFF" && form != "AIFC")) return std::optional<CopyHeader>();
    auto comm = find_header_chunk(src.get(), "COMM", true, data_offset);
    ORVANE_TRY(comm);
    // 18 bytes is the fixed part of COMM; the channel check and the later frame count patch rely
    // on it being there.
    if (!*comm || (*comm)->size() < 18) return std::optional<CopyHeader>();
    const auto* c = reinterpret_cast<const unsigned char*>((*comm)->data());
    if (((std::uint32_t{c[0]} << 8) | c[1]) != plan.info.channels)
      return std::optional<CopyHeader>();
    // The chunk is kept whole, so an AIFC compression type, and the byte order it implies, stays
    // with the samples. `c` points into this body, so the channel check has to come before the
    // move.
    header.fmt = std::move(**comm);
    if (form == "AIFC") {
      auto fver = find_header_chunk(src.get(), "FVER", true, data_offset);
      ORVANE_TRY(fver);
      header.fver = std::move(*fver);
    }
    return std::optional<CopyHeader>(std::move(header));
  }
  // RF64 is accepted because only its format chunk is taken; the copy gets a plain RIFF header
  // with 32-bit sizes.
  if ((outer != "RIFF" && outer != "RF64") || form != "WAVE") return std::optional<CopyHeader>();
  auto fmt_chunk = find_header_chunk(src.get(), "fmt ", false, data_offset);
  ORVANE_TRY(fmt_chunk);
  // Guarantees that the block align at bytes 12 and 13 exists.
  if (!*fmt_chunk || (*fmt_chunk)->size() < 16) return std::optional<CopyHeader>();
  const auto* f = reinterpret_cast<const unsigned char*>((*fmt_chunk)->data());
  // The frame size is the file's block align; a header whose block align does
  // not match its sample width is decoded instead of copied at a wrong stride.
  const std::uint64_t block_align = (std::uint64_t{f[13]} << 8) | f[12];
  if (block_align != header.block_align) return std::optional<CopyHeader>();
  header.form = "WAVE";
  header.fmt = std::move(**fmt_chunk);
  return std::optional<CopyHeader>(std::move(header));
}

// Writes header, samples and pad byte in order, then syncs and closes. `out` is owned here and
// closes on every return; after a failure or cancel the partial file is left to the caller. Size
// limits are tested before the first write.
Result<void, ClipExportError> copy_clip_bytes(const ClipPlan& plan, const CopyHeader& header,
                                              FileHandle out, const std::atomic<bool>& cancel,
                                              const ClipProgress& progress, ClipOutcome& outcome) {
  const std::uint64_t frames = plan.end - plan.start;
  const std::uint64_t e = frames * header.block_align;
  std::string head;
  if (!plan.aiff) {
    const std::uint64_t f = header.fmt.size();
    // 20 is "WAVE" (4) plus the two chunk headers (8 each). 100 frames of 4 bytes with a 16-byte
    // format give 400 + 16 + 20 = 436, in a file of 444 bytes.
    const std::uint64_t riff = e + (e & 1) + f + (f & 1) + 20;
    if (riff >= (std::uint64_t{1} << 32)) return unexpected(ClipExportError::too_large());
    head = "RIFF" + le32(riff) + "WAVE" + "fmt " + le32(f) + header.fmt;
    if (f & 1) head.push_back('\0');
    head += "data" + le32(e);
  } else {
    if (frames >= (std::uint64_t{1} << 32)) return unexpected(ClipExportError::too_large());
    std::string body = header.form;
    if (header.form == "AIFC") {
      const std::string fver = header.fver ? *header.fver : std::string("\xA2\x80\x51\x40", 4);
      body += "FVER" + be32(fver.size()) + fver;
      if (fver.size() & 1) body.push_back('\0');
    }
    std::string comm = header.fmt;
    const std::string count = be32(frames);
    // Bytes 2 to 5 of COMM hold the frame count, which must be the clip's and not the source's:
    // 48000 frames become 00 00 BB 80.
    comm.replace(2, 4, count);
    body += "COMM" + be32(comm.size()) + comm;
    if (comm.size() & 1) body.push_back('\0');
    // The chunk size includes the eight zero bytes, SSND's offset and block size fields, ahead of
    // the samples.
    body += "SSND" + be32(e + 8) + std::string(8, '\0');
    // `body` already holds the form type and all chunk headers, so nothing is added but samples
    // and padding. The sum exceeds e + 8, so the check below also covers the SSND size.
    const std::uint64_t form_size = body.size() + e + (e & 1);
    if (form_size >= (std::uint64_t{1} << 32)) return unexpected(ClipExportError::too_large());
    head = "FORM" + be32(form_size) + body;
  }

  const auto opened = Clock::now();
  FileHandle src(::open(plan.source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!src.is_open()) return unexpected(io_error(errno));
  outcome.open_seek += Clock::now() - opened;
  if (auto w = write_all(out.get(), head.data(), head.size()); !w) return w;

  std::vector<char> buffer(kCopyBlock);
  // With data at 44, a start of 1000 and 4-byte frames, reading begins at 4044.
  std::uint64_t at = plan.info.data_offset + plan.start * header.block_align;
  std::uint64_t remaining = e;
  while (remaining > 0) {
    if (cancel.load(std::memory_order_relaxed)) return unexpected(ClipExportError::cancelled());
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kCopyBlock));
    const auto read_start = Clock::now();
    ssize_t r = ::pread(src.get(), buffer.data(), want, static_cast<off_t>(at));
    while (r < 0 && errno == EINTR)
      r = ::pread(src.get(), buffer.data(), want, static_cast<off_t>(at));
    outcome.read += Clock::now() - read_start;
    if (r < 0) return unexpected(io_error(errno));
    // The source ended before the range did; failing here avoids a file whose header promises more
    // samples than it has.
    if (r == 0) {
      return unexpected(ClipExportError::read(
          fmt::format("元ファイルが要求より {} バイト手前で終わりました", remaining)));
    }
    const auto write_start = Clock::now();
    if (auto w = write_all(out.get(), buffer.data(), static_cast<std::size_t>(r)); !w) return w;
    outcome.write += Clock::now() - write_start;
    // Advances by what was read, not by `want`; a read may end inside a frame, as the bytes are
    // joined again in order.
    at += static_cast<std::uint64_t>(r);
    remaining -= static_cast<std::uint64_t>(r);
    if (progress) progress(1.0 - static_cast<double>(remaining) / static_cast<double>(e));
  }
  const auto finalise_start = Clock::now();
  // The pad byte is counted in the outer size but not in the sample chunk's own size.
  if (e & 1) {
    if (auto w = write_all(out.get(), "", 1); !w) return w;
  }
  if (::fsync(out.get()) != 0) return unexpected(io_error(errno));
  // Closed explicitly because the destructor would drop a close error, and the clip would pass as
  // complete.
  if (const int err = out.reset(); err != 0) return unexpected(io_error(err));
  outcome.finalise += Clock::now() - finalise_start;
  outcome.output_frames = frames;
  return {};
}

}  // namespace orvane::domain::export_files::detail
