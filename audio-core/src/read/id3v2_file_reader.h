#pragma once
// An ID3v2 tag read from a file where it sits, whatever its size: large
// frames (pictures, embedded files) are stepped over, the frames the tag
// reader uses are kept.
#include <array>
#include <cstdint>
#include <optional>
#include <system_error>

#include "audio_core/audio_metadata.h"
#include "base/result.h"
#include "read/file_source.h"

namespace orvane::audio_core {

// The tag starting at `offset`, of which `available` bytes belong to its
// container (the rest of the file, or the chunk holding it). Nothing when no
// tag starts there, when it does not fit, or when it stores no field.
Result<std::optional<AudioMetadata>, std::error_code> read_id3v2_in_file(const FileSource& file,
                                                                        std::uint64_t offset,
                                                                        std::uint64_t available);

}  // namespace orvane::audio_core
