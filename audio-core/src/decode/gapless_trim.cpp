// Bounded pre-reads: 512 bytes plus any ID3v2 tag for MP3, at most 1 MiB for
// AAC and M4A.
#include "decode/gapless_trim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "audio_core/probe.h"
#include "base/logging.h"

namespace orvane::audio_core::decode {
namespace {

constexpr std::string_view kLog = "audio_core::decoder::compressed_reader";
// The decoder's own delay on top of the encoder delay the LAME tag records.
constexpr std::uint64_t kMp3DecoderDelay = 529;
constexpr std::uint64_t kAacDefaultDelay = 2048;
constexpr std::size_t kMp3HeadBytes = 512;
constexpr std::size_t kMp4HeadBytes = 1 << 20;

class Fd {
 public:
  explicit Fd(const std::filesystem::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One pread of up to `n` bytes at `offset`; -1 with errno on error.
ssize_t read_at(int fd, std::vector<std::uint8_t>& buf, std::size_t n, off_t offset) {
  buf.resize(n);
  ssize_t got;
  do got = ::pread(fd, buf.data(), n, offset);
  while (got < 0 && errno == EINTR);
  buf.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return got;
}

Result<GaplessTrim, std::error_code> mp3_trim(const std::filesystem::path& path) {
  Fd fd(path);
  if (fd.get() < 0) return unexpected(std::error_code(errno, std::generic_category()));
  std::vector<std::uint8_t> head;
  std::size_t want = kMp3HeadBytes;
  if (read_at(fd.get(), head, 10, 0) == 10 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
    const std::size_t tag = (std::size_t(head[6] & 0x7F) << 21) |
                            (std::size_t(head[7] & 0x7F) << 14) |
                            (std::size_t(head[8] & 0x7F) << 7) | std::size_t(head[9] & 0x7F);
    want = tag + 10 + kMp3HeadBytes;
  }
  if (read_at(fd.get(), head, want, 0) < 0) {
    logging::warn(kLog, "MP3 ギャップレス情報の読み込みに失敗: {}",
                  std::error_code(errno, std::generic_category()).message());
    return GaplessTrim{};
  }
  auto lame = read_lame_gapless(head);
  if (!lame) return GaplessTrim{};
  // The tag's padding counts to the end of the last frame as the encoder saw
  // it; the decoder's 529-frame delay shifts the audio that much later, so
  // that much less is padding at the end.
  const std::uint64_t padding =
      lame->padding > kMp3DecoderDelay ? lame->padding - kMp3DecoderDelay : 0;
  return GaplessTrim{lame->delay + kMp3DecoderDelay, padding};
}

GaplessTrim mp4_trim(const std::filesystem::path& path) {
  const GaplessTrim fallback{kAacDefaultDelay, 0};
  Fd fd(path);
  std::vector<std::uint8_t> head;
  if (fd.get() < 0 || read_at(fd.get(), head, kMp4HeadBytes, 0) < 0) {
    logging::warn(kLog, "AAC/M4A ギャップレス情報の読み込みに失敗: {}",
                  std::error_code(errno, std::generic_category()).message());
    return fallback;
  }
  auto g = read_mp4_gapless(head);
  if (!g) return fallback;
  return GaplessTrim{g->delay, g->padding};
}

}  // namespace

std::uint64_t GaplessTrim::playable(std::uint64_t total) const {
  if (total <= delay_frames) return 0;
  const std::uint64_t after_delay = total - delay_frames;
  return after_delay > end_padding ? after_delay - end_padding : 0;
}

Result<GaplessTrim, std::error_code> read_gapless_trim(const std::filesystem::path& path,
                                                       std::string_view format_type) {
  if (format_type == "mp3") return mp3_trim(path);
  if (format_type == "aac" || format_type == "m4a") return mp4_trim(path);
  return GaplessTrim{};
}

}  // namespace orvane::audio_core::decode
