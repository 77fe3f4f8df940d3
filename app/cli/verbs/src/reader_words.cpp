// The readers' refusals in the command line's English.
#include "cli_verbs/reader_words.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "audio_core/decoder_library.h"
#include "cli/verb_errors.h"

namespace orvane::cli {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The readers' fixed Japanese details, in English.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kFixedDetails{{
    {audio_core::kNoFrameDecodesDetail, "no audio frame in it can be decoded"},
    {"未対応のファイルフォーマットです", "not a file format Orvane reads"},
    {"RIFFシグネチャがありません", "no RIFF signature"},
    {"WAVEフォーマットではありません", "not a WAVE file"},
    {"FORMシグネチャがありません", "no FORM signature"},
    {"AIFF/AIFCフォーマットではありません", "not an AIFF or AIFC file"},
    {"fmtチャンクが小さすぎます", "the fmt chunk is too small"},
    {"COMMチャンクが小さすぎます", "the COMM chunk is too small"},
    {"EXTENSIBLEフォーマットですが、拡張情報がありません", "an extensible format without its extension"},
    {"チャンネル数が0です", "the channel count is 0"},
    {"サンプルレートが0です", "the sample rate is 0"},
    {"ファイルが小さすぎます", "the file is too small"},
}};

// The detail in English, or nothing when the reader said it only in its own
// words: a name or an English text as it is, a fixed text as the table says,
// "<name> は未対応です" as "<name> is not supported".
std::string english_detail(std::string_view detail) {
  if (is_ascii(detail)) return std::string(detail);
  for (const auto& [japanese, english] : kFixedDetails)
    if (detail == japanese) return std::string(english);
  for (std::string_view tail : {std::string_view(" は未対応です"), std::string_view(" は現在サポートされていません")})
    if (detail.size() > tail.size() && detail.ends_with(tail) && is_ascii(detail.substr(0, detail.size() - tail.size())))
      return std::string(detail.substr(0, detail.size() - tail.size())) + " is not supported";
  return {};
}

std::string with_detail(std::string_view kind, std::string_view detail) {
  const std::string english = english_detail(detail);
  return english.empty() ? std::string(kind) : std::string(kind) + ": " + english;
}

}  // namespace

std::string reader_reason(const audio_core::AudioParseError& error) {
  using Kind = audio_core::AudioParseErrorKind;
  switch (error.kind) {
    case Kind::Io:
      // The system's own message follows the locale, the window's Japanese included.
      if (error.os_error &&
          (error.os_error.category() == std::generic_category() || error.os_error.category() == std::system_category()))
        if (const char* text = ::strerrordesc_np(error.os_error.value())) return std::string("I/O error: ") + text;
      return with_detail("I/O error", error.detail);
    case Kind::InvalidHeader: return with_detail("invalid header", error.detail);
    case Kind::MissingChunk:
      // Without the chunk that says its format a file is no sound at all,
      // which "damaged" or a bare chunk name would not tell the user.
      if (error.detail == "fmt " || error.detail == "COMM")
        return "the file has no format chunk (" + error.detail.substr(0, error.detail.find_last_not_of(' ') + 1) + ")";
      return with_detail("missing chunk", error.detail);
    case Kind::Unsupported: return with_detail("unsupported format", error.detail);
    // The loader's words are its own English (dlerror).
    case Kind::DecoderMissing:
      return "the decoder libraries (FFmpeg: " + std::string(audio_core::kDecoderLibraryNames) +
             ") cannot be loaded, so this compressed file cannot be decoded here: " + error.detail;
    case Kind::Damaged: return with_detail("the file is damaged", error.detail);
    case Kind::CutOff: return kCutOffReason;
  }
  return "the reader refused it";
}

std::string unreadable_audio_reason(const audio_core::AudioParseError& error) {
  // A stream only the decoder can measure (a chained Ogg, a FLAC without its
  // count): no fault of its header, the reason any compressed file has here.
  if (error.kind == audio_core::AudioParseErrorKind::DecoderMissing) return reader_reason(error);
  // A whole header over bytes that hold no audio: the header was read.
  if (error.kind == audio_core::AudioParseErrorKind::Damaged || error.kind == audio_core::AudioParseErrorKind::CutOff)
    return reader_reason(error);
  return std::string(kHeaderUnreadable) + ": " + reader_reason(error);
}

std::string play_failure_reason(std::string_view kind, std::string_view message) {
  if (kind == "decoderMissing")
    return reader_reason({audio_core::AudioParseErrorKind::DecoderMissing,
                          audio_core::decoder_library_missing().value_or("the loader gave no reason")});
  // The one text of a file from which no frame decodes, however it was found.
  if (message.find(audio_core::kNoFrameDecodesDetail) != std::string_view::npos)
    return reader_reason(audio_core::AudioParseError::no_frame_decodes());
  constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKinds{{
      {"damaged", "the file is damaged"},
      {"missing", "the file does not exist"},
      {"denied", "access to the file was refused"},
      {"io", "the file could not be read"},
      {"unsupported", "the format is not supported"},
      {"noAudio", "the file has no audio track"},
  }};
  for (const auto& [k, english] : kKinds)
    if (k == kind) return std::string(english);
  return is_ascii(message) && !message.empty() ? std::string(message) : "the player could not start it";
}

}  // namespace orvane::cli
