// Clip planning and naming.
#include "domain_export/clip_plan.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>

#include "audio_core/cut_off.h"
#include "audio_core/decoder_library.h"
#include "audio_core/probe.h"
#include "audio_core/sound_length.h"
#include "base/unicode.h"
#include "domain_export/output_naming.h"

namespace orvane::domain::export_files {
namespace {

// Serves twice: the ceiling saturate_u64 returns, and the dividend of the overflow test on the
// output size in plan_clip_from_info.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Casting a double outside the 64-bit range is undefined, so both ends are dealt with before the
// cast. The negated comparison sends NaN to 0 along with zero and negatives.
std::uint64_t saturate_u64(double v) {
  if (!(v > 0)) return 0;
  // As a double this literal is 2^64 itself, the first value that does not fit, so the comparison
  // has to be >= and not >.
  if (v >= 18446744073709551615.0) return kU64Max;
  return static_cast<std::uint64_t>(v);
}

// Touches ASCII letters only and asks no locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Invalid UTF-8 bytes become U+FFFD so the stem is text.
std::string lossy_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length the character should have. Stray continuation bytes also come
    // out as 2 here, but the next test replaces them before n is used.
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
    // none of them can start a character.
    if (lead >= 0x80 && lead < 0xC2) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Near the end fewer than n bytes may be left; the size comparison below then treats the
    // truncated character as invalid.
    const std::string_view ch = bytes.substr(i, std::min(n, bytes.size() - i));
    if (ch.size() == n && is_valid_utf8(ch)) {
      out.append(ch);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only the bad lead byte is skipped, so a good character right after it survives: E3 41
      // becomes U+FFFD followed by "A".
      ++i;
    }
  }
  return out;
}

// The name without its last extension, made fit to begin a clip's name: "a.b.wav" gives "a.b". A
// dot in first place starts a hidden name and not an extension, so ".wav" stays whole, as
// source_extension also sees it.
std::string clip_stem(const std::filesystem::path& source) {
  const std::string name = source.filename().string();
  std::string stem;
  if (name != "." && name != "..") {
    const std::size_t dot = name.rfind('.');
    stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }
  // Comes before the two text helpers so that they work on valid UTF-8 whatever bytes the file
  // system holds.
  stem = lossy_text(stem);
  // The cut to 60 comes before the trimming of trailing dots and spaces, because the cut itself
  // can leave one at the end.
  std::string cut = first_characters(replace_forbidden_characters(stem), 60);
  while (!cut.empty() && (cut.back() == '.' || cut.back() == ' ')) cut.pop_back();
  // Names such as "..", or ones made only of dots and spaces, end up empty here, and the clip
  // still needs a stem.
  return cut.empty() ? "clip" : cut;
}

// In whole milliseconds by the rule every length goes by, so a clip to the
// end of a sound names the length the list gives it.
std::string clip_time(std::uint64_t frame, std::uint32_t rate) {
  const std::uint64_t ms = audio_core::whole_ms(frame, rate);
  // Minutes are not carried into hours: 83456 ms gives 1m23.456s and 3723004 ms gives 62m03.004s.
  // The name has no colon in it.
  return fmt::format("{}m{:02}.{:03}s", ms / 60000, (ms % 60000) / 1000, ms % 1000);
}

// Why a source whose header could not be read is not there to cut: gone (a
// drive unplugged, a file moved elsewhere) or not a file; none when it is.
std::optional<std::string> absent_source(const std::filesystem::path& source) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as present.
  if (::stat(source.c_str(), &st) != 0) {
    // Only these two errors prove the file is not there. With others, such as a denied permission,
    // nothing is claimed and plan_clip goes on to report the header error.
    if (errno == ENOENT || errno == ENOTDIR) return "ファイルが見つかりません: " + lossy_text(source.string());
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return "ファイルではありません: " + lossy_text(source.string());
  return std::nullopt;
}

// Lower case and without the dot, so the caller can compare it with plain literals. Empty when
// there is no dot, when the only dot comes first, or when the name ends in one.
std::string source_extension(const std::filesystem::path& source) {
  const std::string name = source.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return ascii_lower(name.substr(dot + 1));
}

}  // namespace

// A Request carries a finished sentence and is shown as it is; Format, Io, Read and Write wrap
// their text as a detail, while TooLarge and Cancelled have fixed wording and ignore it.
std::string ClipExportError::display() const {
  switch (kind) {
    case Kind::Request:
      return text;
    case Kind::Format:
      return fmt::format("この形式は切り出せません ({})", text);
    case Kind::TooLarge:
      return "切り出し結果が 4GB を超えるため書き出せません。範囲を短くしてください";
    case Kind::Io:
      return fmt::format("ファイルを書き込めません: {}", text);
    case Kind::Read:
      // The kind the play's failure has too, so that the window says what to
      // install and that the file is fine.
      if (decoder_missing) return fmt::format("{}: {}", audio_core::kDecoderLibraryMissingText, text);
      return fmt::format("音声を読み込めません: {}", text);
    case Kind::Write:
      return fmt::format("書き出しに失敗しました: {}", text);
    case Kind::Cancelled:
      return "キャンセルしました";
  }
  // Reached only if kind holds a value that is none of the enumerators.
  return text;
}

// Both parts matter: the code is only meaningful for Io errors, and comparing with the portable
// condition also matches an EEXIST that came from the system. Errors made by exists() satisfy
// both.
bool ClipExportError::already_exists() const {
  return kind == Kind::Io && io == std::errc::file_exists;
}

ClipExportError ClipExportError::request(std::string message) {
  return {Kind::Request, std::move(message), {}};
}
ClipExportError ClipExportError::format(std::string detail) {
  return {Kind::Format, std::move(detail), {}};
}
ClipExportError ClipExportError::too_large() { return {Kind::TooLarge, {}, {}}; }
ClipExportError ClipExportError::io_error(std::error_code code, std::string text) {
  return {Kind::Io, std::move(text), code};
}
ClipExportError ClipExportError::read(std::string detail) {
  return {Kind::Read, std::move(detail), {}};
}
// Stays a Read error, so code that looks only at the kind is unaffected; the flag alone makes
// display() choose the text about the missing decoder library.
ClipExportError ClipExportError::unopened(const audio_core::CompressedReadError& e) {
  ClipExportError out = read(e.display());
  out.decoder_missing = e.kind == audio_core::CompressedReadError::Kind::DecoderMissing;
  return out;
}
ClipExportError ClipExportError::write(std::string detail) {
  return {Kind::Write, std::move(detail), {}};
}
ClipExportError ClipExportError::cancelled() { return {Kind::Cancelled, {}, {}}; }
// A taken name has no kind of its own. It is an Io error with the file_exists code, which is what
// already_exists() looks for, so the wording can vary freely.
ClipExportError ClipExportError::exists(std::string text) {
  return io_error(std::make_error_code(std::errc::file_exists), std::move(text));
}

std::string temp_clip_name() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters of UUID text and the terminating NUL.
  char text[37];
  uuid_unparse_lower(raw, text);
  // The eight hex digits before the first hyphen, 32 random bits: a clash is unlikely but not
  // impossible, so creating the file must still cope with a taken name.
  return std::string(text, 8);
}

// Speed is expressed as a different input rate: 44100 Hz at 1.5 is treated as 66150 Hz, here
// 6615000. Hundredths keep part of the fraction that whole hertz would lose.
std::uint32_t input_rate_hundredths(std::uint32_t rate, double speed) {
  const double r = std::round(static_cast<double>(rate) * speed * 100.0);
  // The result is a divisor in output_frames_at_speed, so it is never 0; NaN ends here too.
  if (!(r >= 1.0)) return 1;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

// The output side in the same unit, so the hundredths cancel in the ratio. Rates above 42949672 Hz
// saturate, and a rate of 0 stays 0.
std::uint32_t output_rate_hundredths(std::uint32_t rate) {
  const double r = std::round(static_cast<double>(rate) * 100.0);
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

std::uint64_t output_frames_at_speed(std::uint64_t frames, std::uint32_t input_rate, double speed,
                                     std::uint32_t output_rate) {
  // With nothing to resample the count is returned exactly; going through double could change
  // counts above 2^53.
  if (input_rate == output_rate && std::abs(speed - 1.0) < 1e-9) return frames;
  const double r_in = input_rate_hundredths(input_rate, speed);
  const double r_out = output_rate_hundredths(output_rate);
  // Example: 441000 frames at 44100 Hz and speed 2 written at 48000 Hz give 4800000 * 441000 /
  // 8820000 = 240000 frames, five seconds.
  return saturate_u64(std::round(r_out * static_cast<double>(frames) / r_in));
}

// The times are positions in the source and use the source's rate, so speed does not change them:
// 1000 ms to 2500 ms of "song.flac" gives "song [0m01.000s-0m02.500s]", then the tag and
// extension. The assembled name goes through safe_output_name as a whole, since tag and extension
// have not been cleaned here.
std::string clip_file_name(const std::filesystem::path& source, std::uint64_t start,
                           std::uint64_t end, std::uint32_t rate, std::string_view tag,
                           std::string_view extension) {
  return safe_output_name(fmt::format("{} [{}-{}] {}.{}", clip_stem(source), clip_time(start, rate),
                                      clip_time(end, rate), tag, extension));
}

std::uint64_t uncompressed_bytes_per_frame(const audio_core::AudioFileInfo& info) {
  // Used as a divisor for the frames present and for the size limit, so it must not be 0 whatever
  // the header says.
  return std::max<std::uint64_t>(1, audio_core::pcm_frame_bytes(info));
}

Result<ClipPlan, ClipExportError> plan_clip(const ClipRequest& request,
                                            const std::filesystem::path& folder,
                                            std::string_view tag) {
  // The cheap request checks come before the probe.
  const double s = request.speed;
  // The margins let through 4.0 or 0.25 carrying a small rounding error. isfinite is needed
  // because NaN would pass both comparisons.
  if (!std::isfinite(s) || s > 4.000000001 || s < 0.249999999) {
    return unexpected(
        ClipExportError::request(fmt::format("再生スピードが範囲外です ({:.0f}%)", s * 100.0)));
  }
  if (request.start >= request.end) return unexpected(ClipExportError::request("選択範囲が空です"));
  auto info = audio_core::parse_audio_file(request.source);
  if (!info) {
    // Asked first, so that a file that is gone is reported as such and not as a header that cannot
    // be read.
    if (auto absent = absent_source(request.source)) return unexpected(ClipExportError::request(std::move(*absent)));
    // A header that was read but names an encoding this program does not
    // decode (µ-law, ADPCM, MPEG in WAV) says which one.
    if (info.error().kind == audio_core::AudioParseErrorKind::CutOff)
      return unexpected(ClipExportError::read(std::string(audio_core::kTooLittleAudioReason)));
    if (info.error().kind == audio_core::AudioParseErrorKind::Damaged)
      return unexpected(ClipExportError::read(audio_core::parse_error_display(info.error())));
    if (info.error().kind == audio_core::AudioParseErrorKind::Unsupported)
      return unexpected(ClipExportError::format(audio_core::parse_error_display(info.error())));
    // A stream only the decoder can measure, on a machine without it: the
    // file is fine, as a play of it says.
    if (info.error().kind == audio_core::AudioParseErrorKind::DecoderMissing) {
      // The same shape as unopened() gives, set by hand because this failure arrives as a parse
      // error.
      ClipExportError missing = ClipExportError::read(info.error().detail);
      missing.decoder_missing = true;
      return unexpected(std::move(missing));
    }
    return unexpected(ClipExportError::format("ヘッダを読めません"));
  }
  // Refused as the scan and Scratch refuse it, not as a range past its audio.
  if (audio_core::too_little_audio(*info)) {
    return unexpected(ClipExportError::read(std::string(audio_core::kTooLittleAudioReason)));
  }
  return plan_clip_from_info(request, *info, folder, tag);
}

Result<ClipPlan, ClipExportError> plan_clip_from_info(const ClipRequest& request,
                                                      const audio_core::AudioFileInfo& info,
                                                      const std::filesystem::path& folder,
                                                      std::string_view tag) {
  const double s = request.speed;
  // Repeated from plan_clip because this function can also be called directly by someone who
  // already holds the file's info.
  if (!std::isfinite(s) || s > 4.000000001 || s < 0.249999999) {
    return unexpected(
        ClipExportError::request(fmt::format("再生スピードが範囲外です ({:.0f}%)", s * 100.0)));
  }
  if (request.start >= request.end) return unexpected(ClipExportError::request("選択範囲が空です"));
  // Zero channels would make the compressed bytes per frame 0, which is divided by below, and a
  // zero rate gives neither times nor a resampling ratio.
  if (info.channels < 1 || info.channels > 64 || info.sample_rate == 0) {
    return unexpected(
        ClipExportError::format(fmt::format("{}ch / {}Hz", info.channels, info.sample_rate)));
  }
  ClipPlan plan;
  plan.info = info;
  plan.source = request.source;
  plan.start = request.start;
  plan.speed = s;
  const auto kind = audio_core::format_kind_from_ext(info.format_type);
  // Everything that is not WAV or AIFF is treated as compressed, and so is decoded and written as
  // WAV.
  plan.compressed = kind != audio_core::FormatKind::Wav && kind != audio_core::FormatKind::Aiff;

  std::uint64_t bytes_per_frame = 0;
  std::uint64_t frames = 0;
  std::string extension = "wav";
  if (!plan.compressed) {
    // Only linear samples can be cut and copied; a µ-law or ADPCM file read as
    // PCM would be written as noise.
    if (info.encoding != "pcm" && info.encoding != "float") {
      return unexpected(ClipExportError::format(info.encoding));
    }
    // A prefix test, so "aif", "aiff" and "aifc" all count.
    plan.aiff = info.format_type.rfind("aif", 0) == 0;
    const std::string ext = source_extension(request.source);
    if (plan.aiff) {
      // The source's own spelling is kept only when it fits the container. An AIFF file misnamed
      // "x.wav" therefore gives a clip ending in "aif", and below a WAV under a foreign extension
      // gives "wav".
      extension = ext == "aiff" || ext == "aifc" ? ext : "aif";
    } else {
      extension = ext == "wave" ? "wave" : "wav";
    }
    bytes_per_frame = uncompressed_bytes_per_frame(info);
    // Division drops a partial last frame.
    const std::uint64_t present = info.data_size / bytes_per_frame;
    // The smallest of the three wins: a request to 1000 with a header claiming 900 and 3400 data
    // bytes at 4 per frame ends at 850.
    plan.end = std::min(std::min(request.end, info.total_samples), present);
    // Tested again because lowering the end can leave nothing, even though start was below the
    // requested end.
    if (plan.start >= plan.end) {
      return unexpected(ClipExportError::request("選択範囲がファイルの外です"));
    }
    plan.output_rate = info.sample_rate;
    // The rate is kept, so only the speed changes the count: at speed 2 half the frames remain.
    frames = output_frames_at_speed(plan.end - plan.start, info.sample_rate, s, info.sample_rate);
  } else {
    // The sound's length bounds a compressed clip as the data present bounds
    // a PCM one; a file the decoder cannot read here keeps the range asked
    // (the write says why).
    auto length = audio_core::sound_frames(request.source, info);
    plan.end = length ? std::min(request.end, *length) : request.end;
    if (plan.start >= plan.end) {
      return unexpected(ClipExportError::request("選択範囲がファイルの外です"));
    }
    plan.output_rate = kCompressedClipRate;
    // Three bytes a sample, so stereo takes 6 bytes per frame.
    bytes_per_frame = std::uint64_t{info.channels} * 3;
    frames =
        output_frames_at_speed(plan.end - plan.start, info.sample_rate, s, kCompressedClipRate);
  }
  // The division comes first so that the product on the right cannot wrap round and look small.
  if (frames > kU64Max / bytes_per_frame || frames * bytes_per_frame >= kClipDataLimit) {
    return unexpected(ClipExportError::too_large());
  }
  plan.frames = frames;
  // Named by the end after clamping, so the name tells what the clip really holds and not what was
  // asked.
  plan.destination = folder / clip_file_name(request.source, plan.start, plan.end, info.sample_rate,
                                             tag, extension);
  struct stat st {};
  // lstat, so that even a dangling symbolic link counts as a taken name. This is only an early
  // answer: the name can be taken later, and the publishing in write_clip deals with that.
  if (::lstat(plan.destination.c_str(), &st) == 0) {
    return unexpected(ClipExportError::exists("同名のファイルが既にあります"));
  }
  return plan;
}

}  // namespace orvane::domain::export_files
