#pragma once
// Whether a FLAC is a stream of parts: more frames decode than its STREAMINFO
// counts (a take joined on, whose frames number from 0 again), so a seek by
// the library's time stamps can land in another part than the frame's, below
// that count too. Both the reader and playback seek such a file by counting.
#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane::audio_core::decode {

// `counted`: the frames the file's header says are playable; `sample_rate`
// and `channels` as the stream gives them. Decodes the file once when its
// length is not yet known (sound_length.h keeps it). False when the length
// cannot be worked out. Blocking.
bool flac_in_parts(const std::filesystem::path& path, std::uint32_t sample_rate, std::size_t channels,
                   std::uint64_t counted);

}  // namespace orvane::audio_core::decode
