// libFuzzer target for the container readers that walk a file (WAV, RF64,
// AIFF, AIFC and the compressed probe's block walks, MP4 fragments among
// them) and for the decoders' gapless reads of MP3 and MP4: the input is
// written to a file in memory and read. Built only with clang and
// ORVANE_FUZZ=ON.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio_core/probe.h"
#include "decode/gapless_trim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("orvane-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  (void)orvane::audio_core::parse_audio_file(path);
  (void)orvane::audio_core::decode::read_gapless_trim(path, "mp3");
  (void)orvane::audio_core::decode::read_gapless_trim(path, "m4a");
  return 0;
}
