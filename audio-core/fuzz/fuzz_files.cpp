// libFuzzer target for the container readers that walk a file (WAV, RF64,
// AIFF, AIFC and the compressed probe's block walks, MP4 fragments among
// them), for the checks of a file's last bytes and first frame (trailing
// tags, FLAC frames, MP3 and ADTS runs, Ogg pages) and for the decoders'
// gapless reads: the input is written to a file in memory and read. Built
// only with clang and ORVANE_FUZZ=ON.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio_core/probe.h"
#include "decode/gapless_trim.h"
#include "read/file_source.h"
#include "read/flac_frames.h"
#include "read/stream_params.h"

namespace ac = orvane::audio_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("orvane-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  (void)ac::parse_audio_file(path);
  for (const char* format : {"mp3", "m4a", "aac", "flac", "ogg"}) (void)ac::decode::read_gapless_trim(path, format);
  if (auto file = ac::FileSource::open(path)) {
    (void)ac::end_before_trailing_tags(*file);
    (void)ac::flac_frames_reach_the_end(*file);
    (void)ac::flac_first_frame_whole(*file);
    (void)ac::mp3_frames_reach_the_end(*file);
    (void)ac::adts_frames_reach_the_end(*file);
    (void)ac::ogg_pages_reach_the_end(*file);
  }
  return 0;
}
