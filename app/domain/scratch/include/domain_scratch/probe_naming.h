#pragma once
// Whether a file is audio the scratch area can take, the copy's file name,
// and the small text rules the add shares with the command line.
#include <filesystem>
#include <optional>
#include <string>

#include "audio_core/audio_error.h"
#include "domain_scratch/add_types.h"

namespace orvane::domain::scratch {

enum class ProbeVerdict { Accepted, HeaderUnreadable, ZeroRateOrChannels, TooManyChannels, TruncatedTooShort, AccessDenied };
// The add pipeline's reason text of a refusal.
std::string_view probe_verdict_reason(ProbeVerdict verdict);

// Blocks on reading the header. Any thread. `reader_error`, when given, gets
// the reader's error for a HeaderUnreadable verdict, so a refusal can say
// what was refused, each face in its own words (the window and the log
// `parse_error_display`'s: "未対応フォーマット: AudioFormat 0x0007 は未対応です").
ProbeVerdict probe_scratch_source(const std::filesystem::path& path,
                                  std::optional<audio_core::AudioParseError>* reader_error = nullptr);

// Drops NUL, '/', '\', C0 and C1 controls; trims blanks and dots; "", "." and ".." become "".
std::string sanitize_scratch_name(std::string_view text);
std::string trim_dots(std::string_view text);
// Excerpts: "<stem> [1.500-3.250s].wav"; whole copies: the requested name plus
// the source's extension, else the source's own name, else "scratch_<stamp>".
std::string scratch_copy_name(const std::optional<ClampedRange>& range, const std::optional<std::string>& name,
                              const std::filesystem::path& source, std::string_view stamp);
std::string scratch_stamp_now();
// The canonical path as text; none when it cannot be resolved.
std::optional<std::string> canonical_path_text(const std::filesystem::path& path);

}  // namespace orvane::domain::scratch
