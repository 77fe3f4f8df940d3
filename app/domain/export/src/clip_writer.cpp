// WAV (little-endian, plain or WAVE_FORMAT_EXTENSIBLE fmt) and AIFF/AIFC
// (big-endian, 80-bit extended sample rate) clip output.
//
// WAV plain:      RIFF size WAVE | fmt 16 tag ch rate byterate align bits | data size   (44 bytes)
// WAV extensible: ... fmt 40 0xFFFE ... cbSize=22 validBits mask GUID | data size  (68 bytes)
// AIFF:           FORM size AIFF | COMM 18 ch frames bits rate80 | SSND 8 offset blocksize (54)
// AIFC:           FORM size AIFC | COMM 26 ... "fl32"/"fl64" + empty name | SSND ...       (62)
#include "domain_export/clip_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvane::domain::export_files {
namespace {

// Both the fill level at which a writer's buffer goes to the file and the size of one encoding
// block in write_clip_samples.
constexpr std::size_t kBufferBytes = 8192;

ClipOutputError invalid(std::string text) {
  return ClipOutputError{ClipOutputError::Kind::InvalidParameter, std::move(text), {}};
}
// Keeps the code beside its text, so callers can still test the cause.
ClipOutputError io_error(int err) {
  std::error_code ec(err, std::generic_category());
  return ClipOutputError{ClipOutputError::Kind::Io, ec.message(), ec};
}

// The four byte helpers append by shifting, so the result does not depend on the machine's own
// byte order: le16 of 0xFFFE gives FE FF, be16 gives FF FE.
void le16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void be16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void be32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator; a shorter literal would be read past its end.
void tag(std::vector<std::uint8_t>& b, const char* four) { b.insert(b.end(), four, four + 4); }

bool is_float(SampleType t) { return t == SampleType::F32 || t == SampleType::F64; }

// pwrite leaves the file offset alone, so patching the header does not disturb where the next
// write goes. It may write less than asked, hence the loop.
Result<void, ClipOutputError> write_all_at(int fd, const std::uint8_t* data, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return unexpected(io_error(errno));
    }
    // No progress and no errno: reported as a full disk, since trying again might never end.
    if (w == 0) return unexpected(io_error(ENOSPC));
    data += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return {};
}

Result<void, ClipOutputError> patch_u32(int fd, off_t at, std::uint32_t v, bool big_endian) {
  std::array<std::uint8_t, 4> b{};
  for (int i = 0; i < 4; ++i) {
    // For 0x01020304 the big-endian order writes 01 02 03 04, the little-endian one 04 03 02 01.
    b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (big_endian ? 3 - i : i)));
  }
  return write_all_at(fd, b.data(), b.size(), at);
}

// round(x * 2^(bits-1)) half away from zero, clamped; NaN is 0. The scaled
// value has a float's 24 significant bits, so adding a half in double is
// exact wherever it matters and truncation then rounds: no libm call per
// sample.
std::int64_t to_int(float x, double scale) {
  double v = static_cast<double>(x) * scale;
  // Only NaN differs from itself. It must go before the cast, as the clamps below would let it
  // through.
  if (!(v == v)) return 0;
  if (v < -scale) v = -scale;
  // The positive side has one value less: 1.0 at 16 bits scales to 32768 and is stored as 32767.
  if (v > scale - 1.0) v = scale - 1.0;
  // Half is added away from zero and the cast truncates: 100.5 gives 101 and -100.5 gives -101.
  // After the clamps the added half cannot push the result past either end.
  return static_cast<std::int64_t>(v + std::copysign(0.5, v));
}

// The stored bits of one sample, before its bytes are laid out.
template <SampleType T, bool Big>
std::uint64_t sample_bits(float x) {
  if constexpr (T == SampleType::U8) {
    const std::int64_t v = to_int(x, 128.0);
    // 8-bit samples are signed in AIFF but offset by 128 in WAV, so silence is 0 in the one and
    // 128 in the other. Big stands for AIFF here, not just for the byte order.
    return Big ? static_cast<std::uint8_t>(static_cast<std::int8_t>(v)) : static_cast<std::uint64_t>(v + 128);
  } else if constexpr (T == SampleType::I16) {
    // A negative value is sign-extended to 64 bits; encode_samples takes only the low bytes, so -1
    // in 24 bits is FF FF FF.
    return static_cast<std::uint64_t>(to_int(x, 32768.0));
  } else if constexpr (T == SampleType::I24) {
    return static_cast<std::uint64_t>(to_int(x, 8388608.0));
  } else if constexpr (T == SampleType::I32) {
    return static_cast<std::uint64_t>(to_int(x, 2147483648.0));
  } else if constexpr (T == SampleType::F32) {
    // Float samples keep their bits: values beyond 1.0 and NaN are not clamped or replaced as in
    // the integer types.
    std::uint32_t u = 0;
    std::memcpy(&u, &x, 4);
    return u;
  } else {
    // Every float has an exact double, so widening loses nothing.
    const double d = static_cast<double>(x);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    return bits;
  }
}

// Encodes n samples into out (n * BPS bytes); one loop per type and byte
// order, so nothing is decided per sample.
template <SampleType T, bool Big, int BPS>
void encode_samples(const float* in, std::size_t n, std::uint8_t* out) {
  for (std::size_t k = 0; k < n; ++k, out += BPS) {
    const std::uint64_t bits = sample_bits<T, Big>(in[k]);
    for (int i = 0; i < BPS; ++i) {
      // For a 24-bit 0x123456 the big-endian shifts are 16, 8, 0 and give 12 34 56; the
      // little-endian ones are 0, 8, 16 and give 56 34 12.
      const int shift = 8 * (Big ? BPS - 1 - i : i);
      out[i] = static_cast<std::uint8_t>(bits >> shift);
    }
  }
}

// Turns the type known at run time into a template argument once per block. The byte counts given
// here must agree with bytes_per_sample, by which the callers size their buffers.
template <bool Big>
void encode_samples(const float* in, std::size_t n, SampleType type, std::uint8_t* out) {
  switch (type) {
    case SampleType::U8: return encode_samples<SampleType::U8, Big, 1>(in, n, out);
    case SampleType::I16: return encode_samples<SampleType::I16, Big, 2>(in, n, out);
    case SampleType::I24: return encode_samples<SampleType::I24, Big, 3>(in, n, out);
    case SampleType::I32: return encode_samples<SampleType::I32, Big, 4>(in, n, out);
    case SampleType::F32: return encode_samples<SampleType::F32, Big, 4>(in, n, out);
    case SampleType::F64: return encode_samples<SampleType::F64, Big, 8>(in, n, out);
  }
}

// The 80-bit IEEE extended form of a sample rate, as AIFF's COMM stores it.
std::array<std::uint8_t, 10> extended80(double rate) {
  // Zero is not a normal number, so it is caught as well; the logarithm below needs a positive
  // finite rate.
  if (!std::isfinite(rate) || !std::isnormal(rate) || rate < 0) rate = 44100.0;
  const int e = static_cast<int>(std::floor(std::log2(rate)));
  const std::uint16_t biased = static_cast<std::uint16_t>(e + 16383);
  // This format stores the leading 1 of the mantissa explicitly, hence 63 and not 64 bits of
  // shift. 44100 has e = 15, so the exponent field is 16398 (0x400E) and the mantissa starts AC
  // 44: 40 0E AC 44, then zeros.
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(rate / std::ldexp(1.0, e), 63));
  std::array<std::uint8_t, 10> out{};
  out[0] = static_cast<std::uint8_t>(biased >> 8);
  out[1] = static_cast<std::uint8_t>(biased);
  for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(mantissa >> (56 - 8 * i));
  return out;
}

// Used for both the container size and the valid bits, as samples fill their bytes entirely.
std::uint16_t bits_of(SampleType t) { return static_cast<std::uint16_t>(bytes_per_sample(t) * 8); }

}  // namespace

std::uint16_t bytes_per_sample(SampleType type) {
  switch (type) {
    case SampleType::U8: return 1;
    case SampleType::I16: return 2;
    case SampleType::I24: return 3;
    case SampleType::I32: return 4;
    case SampleType::F32: return 4;
    case SampleType::F64: return 8;
  }
  return 2;
}

std::string ClipOutputError::display() const {
  return (kind == Kind::Io ? "I/Oエラー: " : "無効なパラメータ: ") + message;
}

// Each value has as many bits set as there are channels, one speaker position per channel: 0x33
// for four, 0x3F for six.
std::uint32_t default_channel_mask(std::uint16_t channels) {
  switch (channels) {
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7: return 0x13F;
    case 8: return 0x63F;
    default: break;
  }
  // Must come before the shift below, which is undefined for 32 or more on a 32-bit value.
  if (channels >= 32) return 0xFFFFFFFFu;
  // The lowest bits, one per channel: nine channels give 0x1FF.
  if (channels >= 9) return (1u << channels) - 1u;
  // No speaker positions are named for one or two channels.
  return 0;
}

// Writes at the file's current offset and repeats after short writes. The buffer is cleared only
// once all of it has been written.
Result<void, ClipOutputError> ClipWriter::flush_buffer() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t w = ::write(file_.get(), buffer_.data() + done, buffer_.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return unexpected(io_error(errno));
    }
    // A write that writes nothing would loop for ever: the disk is full.
    if (w == 0) return unexpected(io_error(ENOSPC));
    done += static_cast<std::size_t>(w);
  }
  buffer_.clear();
  return {};
}

Result<void, ClipOutputError> ClipWriter::put(const std::uint8_t* bytes, std::size_t n) {
  while (n > 0) {
    // Direct writing is allowed only with an empty buffer; otherwise these bytes would overtake
    // the ones still waiting.
    if (buffer_.empty() && n >= kBufferBytes) {
      // Whole buffers' worth go to the file as they are, not through the buffer.
      const std::size_t direct = n - n % kBufferBytes;
      std::size_t done = 0;
      while (done < direct) {
        const ssize_t w = ::write(file_.get(), bytes + done, direct - done);
        if (w < 0) {
          if (errno == EINTR) continue;
          return unexpected(io_error(errno));
        }
        if (w == 0) return unexpected(io_error(ENOSPC));
        done += static_cast<std::size_t>(w);
      }
      bytes += direct;
      n -= direct;
      continue;
    }
    const std::size_t room = kBufferBytes - buffer_.size();
    const std::size_t take = n < room ? n : room;
    buffer_.insert(buffer_.end(), bytes, bytes + take);
    bytes += take;
    n -= take;
    // Flushing as soon as it is full leaves the buffer empty, so the next round can take the
    // direct path.
    if (buffer_.size() == kBufferBytes) {
      auto flushed = flush_buffer();
      if (!flushed) return flushed;
    }
  }
  return {};
}

// The header goes out with sizes for an empty clip, and finalize_clip_file fills in the real ones
// at fixed offsets. The file must therefore be handed over positioned at its very beginning.
Result<ClipWriter, ClipOutputError> write_wav_header(FileHandle file, std::uint32_t sample_rate,
                                                     std::uint16_t channels, SampleType type,
                                                     std::optional<std::uint32_t> channel_mask) {
  if (sample_rate == 0) return unexpected(invalid("サンプルレートが0です"));
  if (channels == 0) return unexpected(invalid("チャンネル数が0です"));
  // Computed in 64 bits so that the limits of the header's 16-bit and 32-bit fields can be tested
  // before the values are narrowed.
  const std::uint64_t align = std::uint64_t{channels} * bytes_per_sample(type);
  if (align > 0xFFFF) return unexpected(invalid("block_align が u16 を超えます"));
  const std::uint64_t byte_rate = std::uint64_t{sample_rate} * align;
  if (byte_rate > 0xFFFFFFFFu) return unexpected(invalid("byte_rate が u32 を超えます"));
  // A channel mask fits only in the extensible form, so giving one selects it even for mono or
  // stereo.
  const bool ext = channels >= 3 || channel_mask.has_value();

  std::vector<std::uint8_t> h;
  tag(h, "RIFF");
  // The whole header less the 8 bytes of tag and size: 44 - 8 or 68 - 8.
  le32(h, ext ? 60 : 36);
  tag(h, "WAVE");
  tag(h, "fmt ");
  le32(h, ext ? 40 : 16);
  // Extensible files say 0xFFFE here and carry the real format, 3 for float or 1 for integer, in
  // the GUID below.
  le16(h, ext ? 0xFFFE : (is_float(type) ? 3 : 1));
  le16(h, channels);
  le32(h, sample_rate);
  le32(h, static_cast<std::uint32_t>(byte_rate));
  le16(h, static_cast<std::uint16_t>(align));
  le16(h, bits_of(type));
  if (ext) {
    // The bytes that follow in this chunk: 2 for the valid bits, 4 for the mask and 16 for the
    // GUID.
    le16(h, 22);
    le16(h, bits_of(type));
    le32(h, channel_mask.value_or(default_channel_mask(channels)));
    const std::uint8_t guid_tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                      0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The first two bytes of the GUID are the format tag; the fixed 14 bytes of guid_tail complete
    // it.
    le16(h, is_float(type) ? 3 : 1);
    h.insert(h.end(), std::begin(guid_tail), std::end(guid_tail));
  }
  tag(h, "data");
  le32(h, 0);

  ClipWriter w;
  w.file_ = std::move(file);
  w.buffer_.reserve(kBufferBytes);
  w.container_ = ClipContainer::Wav;
  w.type_ = type;
  w.channels_ = channels;
  w.rate_ = sample_rate;
  w.extensible_ = ext;
  // The header is smaller than the buffer, so it only waits there and reaches the file with the
  // first flush.
  auto put = w.put(h.data(), h.size());
  ORVANE_TRY(put);
  return w;
}

Result<ClipWriter, ClipOutputError> write_aiff_header(FileHandle file, std::uint32_t sample_rate,
                                                      std::uint16_t channels, SampleType type) {
  if (sample_rate == 0) return unexpected(invalid("サンプルレートが0です"));
  if (channels == 0) return unexpected(invalid("チャンネル数が0です"));
  // Plain AIFF holds integer samples only, so float types need the AIFC form with its compression
  // type.
  const bool aifc = is_float(type);
  std::vector<std::uint8_t> h;
  tag(h, "FORM");
  be32(h, aifc ? 54 : 46);
  tag(h, aifc ? "AIFC" : "AIFF");
  tag(h, "COMM");
  be32(h, aifc ? 26 : 18);
  be16(h, channels);
  // The frame count at offset 22, unknown until finalize_clip_file.
  be32(h, 0);
  be16(h, bits_of(type));
  const auto rate = extended80(static_cast<double>(sample_rate));
  h.insert(h.end(), rate.begin(), rate.end());
  if (aifc) {
    tag(h, type == SampleType::F32 ? "fl32" : "fl64");
    be32(h, 0);  // empty compression name (a pascal string and its pad)
  }
  tag(h, "SSND");
  // An SSND chunk counts its own offset and block size fields, so it is 8 long even without
  // samples.
  be32(h, 8);
  be32(h, 0);
  be32(h, 0);

  ClipWriter w;
  w.file_ = std::move(file);
  w.buffer_.reserve(kBufferBytes);
  w.container_ = ClipContainer::Aiff;
  w.type_ = type;
  w.channels_ = channels;
  w.rate_ = sample_rate;
  auto put = w.put(h.data(), h.size());
  ORVANE_TRY(put);
  return w;
}

namespace {

// The checks before `samples` more samples are appended.
Result<void, ClipOutputError> check_append(const ClipWriter& w, std::size_t samples) {
  // Once the sizes are patched and the pad byte is written, further samples would no longer match
  // the header.
  if (w.finalised()) return unexpected(invalid("既にファイナライズされています"));
  // Only whole frames are taken, which lets finalize_clip_file divide without a remainder. The
  // header functions refuse zero channels, so this division is defined for the writers they
  // return.
  if (samples % w.channels() != 0) {
    return unexpected(invalid("サンプル数 (" + std::to_string(samples) + ") がチャンネル数 (" +
                              std::to_string(w.channels()) + ") の倍数ではありません"));
  }
  const std::uint64_t adding = std::uint64_t{samples} * bytes_per_sample(w.sample_type());
  // Added in 64 bits, because the 32-bit counter could wrap. A total of exactly 0xFFFFFFFF still
  // passes.
  if (std::uint64_t{w.data_bytes()} + adding > 0xFFFFFFFFu) {
    return unexpected(invalid(w.container() == ClipContainer::Wav ? "データサイズが 4GB (u32) を超えました"
                                                                  : "SSND データサイズが 4GB (u32) を超えました"));
  }
  return {};
}

// Encodes n samples (n * bytes_per_sample(type) bytes into out).
void encode_block(const float* in, std::size_t n, SampleType type, ClipContainer container,
                  std::uint8_t* out) {
  if (container == ClipContainer::Aiff) {
    encode_samples<true>(in, n, type, out);
  } else {
    encode_samples<false>(in, n, type, out);
  }
}

}  // namespace

Result<void, ClipOutputError> write_clip_samples(ClipWriter& w, std::span<const float> samples) {
  // Everything is checked before the first byte goes out, so a refused call leaves the writer as
  // it was.
  if (auto ok = check_append(w, samples.size()); !ok) return ok;
  if (samples.empty()) return {};
  const std::uint16_t bps = bytes_per_sample(w.type_);
  // Samples are encoded a buffer's worth at a time and appended in one go.
  std::array<std::uint8_t, kBufferBytes> bytes;
  // Whole samples per block: 24-bit gives 2730 samples, 8190 bytes. A block may end inside a
  // frame, which does not matter as the next one follows directly.
  const std::size_t per_block = kBufferBytes / bps;
  for (std::size_t at = 0; at < samples.size(); at += per_block) {
    const std::size_t n = std::min(per_block, samples.size() - at);
    encode_block(samples.data() + at, n, w.type_, w.container_, bytes.data());
    auto put = w.put(bytes.data(), n * bps);
    if (!put) return put;
  }
  // Counted only after all blocks are in. The cast cannot lose anything because check_append has
  // bounded the sum.
  w.data_bytes_ += static_cast<std::uint32_t>(samples.size() * bps);
  return {};
}

// Gives the same bytes as write_clip_samples would append, without needing a writer; it does not
// check for whole frames.
std::vector<std::uint8_t> encode_clip_samples(SampleType type, ClipContainer container,
                                              std::span<const float> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * bytes_per_sample(type));
  encode_block(samples.data(), samples.size(), type, container, bytes.data());
  return bytes;
}

// The bytes must already be in the container's byte order and sample type, since nothing is
// converted on this path.
Result<void, ClipOutputError> write_clip_bytes(ClipWriter& w, std::span<const std::uint8_t> bytes) {
  const std::uint16_t bps = bytes_per_sample(w.type_);
  // Tested before the division below, which would silently drop the remainder.
  if (bytes.size() % bps != 0) return unexpected(invalid("サンプルの途中で切れたバイト列です"));
  if (auto ok = check_append(w, bytes.size() / bps); !ok) return ok;
  if (bytes.empty()) return {};
  auto put = w.put(bytes.data(), bytes.size());
  if (!put) return put;
  w.data_bytes_ += static_cast<std::uint32_t>(bytes.size());
  return {};
}

// The order matters: pad, flush, patch, then mark as finalised. A failure on the way leaves
// finalised_ unset.
Result<void, ClipOutputError> finalize_clip_file(ClipWriter& w) {
  const std::uint64_t d = w.data_bytes_;
  // Chunks are padded to an even length. The pad counts in the RIFF or FORM size but not in the
  // chunk's own: 3 bytes of 8-bit mono make a data size of 3 and a RIFF size of 28 + 11 + 1 = 40,
  // in a file of 48 bytes.
  const std::uint64_t pad = d % 2;
  if (pad) {
    const std::uint8_t zero = 0;
    auto put = w.put(&zero, 1);
    if (!put) return put;
  }
  // For a short clip the header itself may still be in the buffer; flushing after the patches
  // would write the placeholder sizes over them.
  auto flushed = w.flush_buffer();
  if (!flushed) return flushed;
  const int fd = w.file_.get();
  if (w.container_ == ClipContainer::Wav) {
    // 28 is "WAVE" and the 24-byte fmt chunk, 52 the same with the longer chunk; d + 8 is the data
    // chunk with its tag and size.
    const std::uint64_t riff = (w.extensible_ ? 52 : 28) + (d + 8) + pad;
    // The data may fill the 32-bit range alone, so the sum with the header is held at the maximum
    // and does not wrap to a small size.
    auto a = patch_u32(fd, 4, static_cast<std::uint32_t>(riff > 0xFFFFFFFFu ? 0xFFFFFFFFu : riff), false);
    if (!a) return a;
    // The data size follows 12 bytes of RIFF header, the fmt chunk of 24 or 48 bytes and the
    // 4-byte tag.
    auto b = patch_u32(fd, w.extensible_ ? 64 : 40, static_cast<std::uint32_t>(d), false);
    if (!b) return b;
  } else {
    const bool aifc = w.type_ == SampleType::F32 || w.type_ == SampleType::F64;
    // 46 is the form type (4), the COMM chunk (26) and the SSND header (16); AIFC has 8 more bytes
    // in COMM.
    const std::uint64_t form = d + pad + 46 + (aifc ? 8 : 0);
    auto a = patch_u32(fd, 4, static_cast<std::uint32_t>(form > 0xFFFFFFFFu ? 0xFFFFFFFFu : form), true);
    if (!a) return a;
    const std::uint64_t frame_bytes = std::uint64_t{w.channels_} * bytes_per_sample(w.type_);
    // The count is in frames, not samples: 1200 bytes of 16-bit stereo are 300.
    auto b = patch_u32(fd, 22, static_cast<std::uint32_t>(d / frame_bytes), true);
    if (!b) return b;
    // At 12 + 26 + 4, or 8 further for AIFC. The added 8 are the chunk's offset and block size
    // fields.
    auto c = patch_u32(fd, aifc ? 50 : 42, static_cast<std::uint32_t>(d + 8), true);
    if (!c) return c;
  }
  // Sets the offset to the end of the file, so whoever takes the handle from flush_clip_writer
  // does not write over the clip.
  if (::lseek(fd, 0, SEEK_END) < 0) return unexpected(io_error(errno));
  w.finalised_ = true;
  return {};
}

// Only empties the buffer and gives the file away; it patches no sizes, so finalize_clip_file has
// to come before it for a complete header. The writer has no file afterwards.
Result<FileHandle, ClipOutputError> flush_clip_writer(ClipWriter&& w) {
  auto flushed = w.flush_buffer();
  ORVANE_TRY(flushed);
  return std::move(w.file_);
}

Result<void, ClipOutputError> finish_clip_writer(ClipWriter&& w) {
  auto file = flush_clip_writer(std::move(w));
  ORVANE_TRY(file);
  // Asks for the data to reach the disk while the descriptor is still open, so a late write error
  // surfaces here.
  if (::fsync(file->get()) != 0) return unexpected(io_error(errno));
  // The close is checked as well, since some file systems report a failed write only then.
  if (const int err = file->reset(); err != 0) return unexpected(io_error(err));
  return {};
}

}  // namespace orvane::domain::export_files
