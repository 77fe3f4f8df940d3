// The one entry point: open the file, read its first 12 bytes and hand it to
// the reader of its container.
#include "audio_core/probe.h"

#include "read/container_readers.h"

namespace orvane::audio_core {
namespace {

constexpr std::size_t kSniffBytes = 64 * 1024;

bool is_compressed_signature(bytes::Bytes h) {
  return bytes::has_tag(h, 0, "ID3") || (h[0] == 0xFF && (h[1] & 0xE0) == 0xE0) ||
         bytes::has_tag(h, 0, "OggS") || bytes::has_tag(h, 4, "ftyp");
}

}  // namespace

Result<AudioFileInfo, AudioParseError> parse_audio_file(const std::filesystem::path& path) {
  auto file = FileSource::open(path);
  if (!file) return unexpected(AudioParseError::io(file.error()));
  auto header = file->read_at(0, 12);
  if (!header) return unexpected(AudioParseError::io(header.error()));
  if (header->size() < 12) return unexpected(AudioParseError::end_of_file());
  const bytes::Bytes h = *header;

  if (bytes::has_tag(h, 0, "fLaC")) return parse_compressed(path, *file);
  if (bytes::has_tag(h, 0, "FORM")) return read_aiff(*file);
  // RF64 and BW64 are WAVE files past 4 GiB, as field recorders write them.
  if (bytes::has_tag(h, 0, "RIFF") || bytes::has_tag(h, 0, "RF64") ||
      bytes::has_tag(h, 0, "BW64")) {
    return read_wav(*file);
  }
  if (is_compressed_signature(h)) return parse_compressed(path, *file);

  auto sniff = file->read_at(0, kSniffBytes);
  if (!sniff) return unexpected(AudioParseError::io(sniff.error()));
  if (find_mp3_frame_sync(*sniff)) return parse_compressed(path, *file);
  return unexpected(AudioParseError::invalid_header("未対応のファイルフォーマットです"));
}

}  // namespace orvane::audio_core
