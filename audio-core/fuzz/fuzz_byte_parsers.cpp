// libFuzzer target for the buffer parsers of audio files: the first input byte
// picks the parser, the rest is its input. Built only with clang and
// ORVANE_FUZZ=ON; the fuzz runs of `make test` give it a short turn
// (fuzz.fuzz_audio_bytes). No crash, no read past the buffer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio_core/probe.h"
#include "read/container_readers.h"
#include "read/stream_params.h"
#include "read/tag_readers.h"

using namespace orvane::audio_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0:
      (void)read_id3v2_tag(input);
      break;
    case 1:
      (void)read_vorbis_comments(input);
      break;
    case 2:
      (void)read_mp4_tags(input);
      break;
    case 3:
      (void)read_mp4_stream(input);
      break;
    case 4:
      (void)find_mp3_frame_sync(input);
      break;
    case 5:
      (void)read_vbr_header(input);
      break;
    case 6:
      (void)read_info_list(input);
      break;
    default: {
      FlacForeignMetadata foreign;
      std::size_t pos = 0;
      while (pos + 2 <= input.size()) {
        const std::size_t n = std::min<std::size_t>(input[pos], input.size() - pos - 1);
        foreign.add_application_block(input.subspan(pos + 1, n));
        pos += 1 + n;
      }
      (void)foreign.merge_into(std::nullopt);
    }
  }
  return 0;
}
