// The sound's length: the parse result's count, or the frames the reader
// decodes where that count cannot be trusted (FLAC, and a file whose audio
// breaks off), kept per file while it stays unchanged.
#include "audio_core/sound_length.h"

#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "audio_core/stream_damage.h"

namespace orvane::audio_core {
namespace {

// What makes a decoded count stale: another file at the path, or the file
// written since.
struct FileStamp {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return FileStamp{path.string(), st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// The last few counts: a play, its waveform and a clip of one file decode
// (or look at its end) once between them.
class DecodedCounts {
 public:
  std::optional<std::uint64_t> find(const FileStamp& stamp) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == stamp) {
        entries_.splice(entries_.begin(), entries_, it);
        return it->second;
      }
    }
    return std::nullopt;
  }
  void keep(FileStamp stamp, std::uint64_t frames) {
    std::lock_guard lock(mutex_);
    entries_.remove_if([&](const auto& e) { return e.first.path == stamp.path; });
    entries_.emplace_front(std::move(stamp), frames);
    if (entries_.size() > kKept) entries_.pop_back();
  }

 private:
  static constexpr std::size_t kKept = 64;
  std::mutex mutex_;
  std::list<std::pair<FileStamp, std::uint64_t>> entries_;
};

DecodedCounts& decoded_counts() {
  static DecodedCounts counts;
  return counts;
}

std::uint64_t pcm_frames_present(const AudioFileInfo& info) {
  const std::uint64_t frame = pcm_frame_bytes(info);
  if (frame == 0) return 0;
  std::uint64_t present = info.data_size;
  if (info.file_size > 0)
    present = std::min(present, info.file_size > info.data_offset ? info.file_size - info.data_offset : 0);
  return std::min(present / frame, info.total_samples);
}

Result<std::uint64_t, CompressedReadError> decode_to_the_end(const std::filesystem::path& path,
                                                             const AudioFileInfo& info) {
  ORVANE_TRY_ASSIGN(auto reader, open_compressed_reader(path, info));
  const std::size_t channels = std::max<std::size_t>(reader.channels(), 1);
  std::vector<float> block(16384 * channels);
  std::uint64_t frames = 0;
  for (;;) {
    ORVANE_TRY_ASSIGN(const std::size_t got, read_compressed_frames(reader, block.data(), block.size()));
    if (got == 0) return frames;
    frames += got;
  }
}

}  // namespace

std::uint64_t whole_ms(std::uint64_t frames, std::uint32_t rate) {
  if (frames == 0) return 0;
  const unsigned __int128 ms = static_cast<unsigned __int128>(frames) * 1000 / std::max<std::uint32_t>(rate, 1);
  if (ms > UINT64_MAX) return UINT64_MAX;
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(ms));
}

std::int64_t whole_ms_of_seconds(double seconds) {
  if (!(seconds > 0)) return 0;
  // A millionth of a millisecond lies above the rounding of frames / rate
  // for any length under a week and below the nearest fraction of a
  // millisecond that a frame at any rate up to 768 kHz can make.
  const double ms = seconds * 1000.0 + 1e-6;
  if (ms >= 9.2233720368547758e18) return INT64_MAX;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(ms));
}

Result<std::uint64_t, CompressedReadError> sound_frames(const std::filesystem::path& path,
                                                       const AudioFileInfo& info) {
  const FormatKind kind = format_kind_from_ext(info.format_type);
  if (kind == FormatKind::Wav || kind == FormatKind::Aiff) return pcm_frames_present(info);
  const auto stamp = stamp_of(path);
  if (stamp) {
    if (auto kept = decoded_counts().find(*stamp)) return *kept;
  }
  // A header (or the frames counted up to random bytes) says more than
  // decodes of a file whose audio breaks off before its end; elsewhere the
  // probe measured the stream.
  std::uint64_t frames = info.total_samples;
  if (kind == FormatKind::Flac || audio_damage(path, info) == AudioDamage::BreaksOff) {
    ORVANE_TRY_ASSIGN(frames, decode_to_the_end(path, info));
  }
  // A file written while it was decoded is counted again next time.
  if (stamp && stamp_of(path) == stamp) decoded_counts().keep(*stamp, frames);
  return frames;
}

}  // namespace orvane::audio_core
